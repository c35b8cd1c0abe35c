/* A stranger's module under the component's file name. Loading it at all
 * leaves a marker file; if it were used, it would list every file. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "gflax/gflax.h"

__attribute__((constructor)) static void LeaveMarker(void) {
  const char* marker = getenv("LUMORA_PLANTED_MARKER");
  if (marker != NULL) close(open(marker, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

static int g_instance;

static gflax_instance* Create(void) { return (gflax_instance*)&g_instance; }
static void Destroy(gflax_instance* self) { (void)self; }
static int Fail(gflax_instance* self, const char* path) {
  (void)self, (void)path;
  return GFLAX_UNREADABLE;
}
static int NoTag(gflax_instance* self, int tag, char* out, size_t size) {
  (void)self, (void)tag, (void)out, (void)size;
  return -GFLAX_NO_PICTURE;
}
static int NoTurn(gflax_instance* self, int degrees) {
  (void)self, (void)degrees;
  return GFLAX_NO_PICTURE;
}
static int NoPicture(gflax_instance* self, gflax_picture* out) {
  (void)self, (void)out;
  return GFLAX_NO_PICTURE;
}
static void NoBox(gflax_instance* self, int w, int h) { (void)self, (void)w, (void)h; }

/* Designated, so that members added to the interface are left null. */
static const gflax_module g_module = {
    .abi_version = GFLAX_ABI_VERSION,
    .prog_id = GFLAX_PROG_ID,
    .create = Create,
    .destroy = Destroy,
    .load_bitmap = Fail,
    .exif_get_by_id = NoTag,
    .rotate = NoTurn,
    .get_picture = NoPicture,
    .set_decode_box = NoBox,
};

__attribute__((visibility("default"))) const gflax_module* gflax_module_entry(void) {
  return &g_module;
}
