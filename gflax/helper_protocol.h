/* What the module and its libvips helper say to each other over their
 * socket (SOCK_SEQPACKET, one message a datagram). Plain structs of fixed
 * width; both sides come from one build, which the hello proves.
 *
 *   helper -> module  gflax_helper_hello, once, when it is ready
 *   module -> helper  gflax_helper_request, with the open picture file
 *   helper -> module  gflax_helper_reply, with a sealed memfd on success
 *
 * The memfd holds GFLAX_HELPER_PIXELS_AT bytes that are no part of the
 * answer, then width x height pixels of four bytes, then exif_size bytes of
 * EXIF fields as pairs of null-terminated name and value. */
#ifndef LUMORA_GFLAX_HELPER_PROTOCOL_H
#define LUMORA_GFLAX_HELPER_PROTOCOL_H

#include <stdint.h>

#include "gflax/build_identity.h"

#define GFLAX_HELPER_MAGIC 0x4c58484cu /* "LHXL" */
#define GFLAX_HELPER_IDENTITY_SIZE 64
#define GFLAX_HELPER_PIXELS_AT 4096u
/* Most EXIF text a reply carries. */
#define GFLAX_HELPER_MAX_FIELDS (16u << 20)
/* The descriptor the helper finds its socket on. */
#define GFLAX_HELPER_SOCKET_FD 3

typedef struct gflax_helper_hello {
  uint32_t magic;
  uint32_t size;                             /* sizeof (gflax_helper_hello) */
  char identity[GFLAX_HELPER_IDENTITY_SIZE]; /* GFLAX_BUILD_IDENTITY, null-padded */
} gflax_helper_hello;

typedef struct gflax_helper_request {
  uint32_t magic;
  uint32_t size;
  uint64_t id;        /* echoed in the reply */
  uint64_t file_size; /* bytes to read from the start of the file sent along */
  int32_t box_width;  /* 0 x 0: full size */
  int32_t box_height;
  int32_t native;  /* GFLAX_LAYOUT_NATIVE words rather than RGBA bytes */
  int32_t sharing; /* decodes under way in the module's helpers, this one among them */
  int32_t ahead;   /* nobody waits for the picture yet: its decoders on one thread */
} gflax_helper_request;

typedef struct gflax_helper_reply {
  uint32_t magic;
  uint32_t size;
  uint64_t id;    /* of the request answered */
  int32_t status; /* a GFLAX_ code; the fields below only with GFLAX_OK */
  int32_t width;  /* decoded pixels */
  int32_t height;
  int32_t has_alpha;
  int32_t natural_width; /* as in the file */
  int32_t natural_height;
  int32_t orientation; /* 1 to 8, or 0 when the picture has none */
  uint32_t exif_size;
} gflax_helper_reply;

#endif
