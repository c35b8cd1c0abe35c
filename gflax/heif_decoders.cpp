#include "gflax/heif_decoders.h"

namespace gflax {

heif_error DecoderOk() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

heif_error DecoderFailed(const char* why) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why};
}

void DecoderStrictness(void*, int) {}

bool RegisterDecoder(const heif_decoder_plugin& plugin) {
  heif_init(nullptr);
  return heif_register_decoder_plugin(&plugin).code == heif_error_Ok;
}

}  // namespace gflax
