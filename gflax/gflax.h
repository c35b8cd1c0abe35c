/* The decoding component "GflAx.GflAx" as a loadable module.
 *
 * The program finds the module in its own component directory, looks up
 * gflax_module_entry and checks abi_version and prog_id. All members of one
 * instance are called from one thread at a time; separate instances may be
 * used from separate threads at once. */
#ifndef LUMORA_GFLAX_H
#define LUMORA_GFLAX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GFLAX_ABI_VERSION 5
#define GFLAX_PROG_ID "GflAx.GflAx"

typedef struct gflax_instance gflax_instance;

/* Results of the members. Every failure but GFLAX_CANCELLED leaves the
 * instance holding no picture after load_bitmap. */
#define GFLAX_OK 0             /* done */
#define GFLAX_NO_PICTURE 1     /* no picture is held: none loaded, or handed over already */
#define GFLAX_BAD_ARGUMENT 2   /* a null pointer, an unknown layout or angle */
#define GFLAX_UNREADABLE 3     /* not a regular file, empty, over 1 GB, or it cannot be read */
#define GFLAX_UNKNOWN_FORMAT 4 /* no decoder takes the file's content */
#define GFLAX_TOO_LARGE 5      /* the picture, even reduced, passes 256 MB of pixels */
#define GFLAX_DECODE_FAILED 6  /* a damaged file, or a decoder that failed or died on it */
#define GFLAX_OUT_OF_MEMORY 7  /* memory ran out while decoding */
#define GFLAX_INTERNAL 8       /* a fault of the component itself */
#define GFLAX_CANCELLED 9      /* given up because set_cancelled was on; the file may be fine */

/* Pixel layouts of a handed-over picture, chosen with set_pixel_layout:
 * GFLAX_LAYOUT_RGBA, bytes R, G, B, A with alpha not premultiplied;
 * GFLAX_LAYOUT_NATIVE, 32-bit words 0xAARRGGBB in the machine's byte order
 * with the colour premultiplied by alpha. */
#define GFLAX_LAYOUT_RGBA 0
#define GFLAX_LAYOUT_NATIVE 1

/* A picture handed over by get_picture. The caller owns pixels and frees
 * them with free_pixels. Pixels are 8-bit sRGB in the instance's layout,
 * alpha 255 throughout when has_alpha is 0. */
typedef struct gflax_picture {
  int width; /* decoded pixels */
  int height;
  int stride; /* bytes per row */
  int has_alpha;
  int natural_width; /* size of the picture in the file, after any turn */
  int natural_height;
  unsigned char* pixels;
  void (*free_pixels)(unsigned char* pixels);
} gflax_picture;

typedef struct gflax_module {
  int abi_version;     /* GFLAX_ABI_VERSION */
  const char* prog_id; /* GFLAX_PROG_ID */
  /* Null when the component cannot start. */
  gflax_instance* (*create)(void);
  void (*destroy)(gflax_instance* self);
  /* Each returns GFLAX_OK on success and another GFLAX_ code on failure,
   * but exif_get_by_id. */
  int (*load_bitmap)(gflax_instance* self, const char* path);
  /* The tag's value as text (empty when the held picture has no such tag),
   * as snprintf gives it: returns the text's length without the final
   * null, and writes the text into out only when out_size is larger (out
   * is otherwise left empty, never cut short; out may be null when
   * out_size is 0). On failure returns minus a GFLAX_ code. */
  int (*exif_get_by_id)(gflax_instance* self, int tag_id, char* out, size_t out_size);
  /* Turns the held picture counter-clockwise by 90, 180 or 270 degrees. */
  int (*rotate)(gflax_instance* self, int degrees);
  /* Hands the held picture over, with all turns applied; the instance then
   * holds no pixels (tags stay readable) until the next load_bitmap. */
  int (*get_picture)(gflax_instance* self, gflax_picture* out);
  /* The next load_bitmap may decode at a reduced size that still covers a
   * box of this many pixels when fitted into it; 0 x 0 is full size. A JPEG
   * larger than its fit comes at exactly that fit, of the picture the way
   * it is handed over, as the program fits it (geometry/fit.h,
   * FittedPixels): the box's height, or its width where the height would
   * make it too wide, the other side in proportion, halves to even, at
   * least 1. */
  void (*set_decode_box)(gflax_instance* self, int box_width, int box_height);
  /* The layout of pictures from the next load_bitmap on; GFLAX_LAYOUT_RGBA
   * at first. Returns non-zero for an unknown layout. */
  int (*set_pixel_layout)(gflax_instance* self, int layout);
  /* The one member that may be called from another thread, at any time.
   * While cancelled is non-zero, the member under way and those that follow
   * fail soon instead of finishing their decode; 0 lets them work again. */
  void (*set_cancelled)(gflax_instance* self, int cancelled);
  /* While ahead is non-zero, the next loads decode pictures nobody waits for
   * yet: each on one thread, for the least processor time, rather than on as
   * many as make it sooner; 0 at first. */
  void (*set_decode_ahead)(gflax_instance* self, int ahead);
} gflax_module;

/* The one exported symbol. Nothing starts until a picture needs it: the
 * helper for other formats starts with the first load that needs one. */
const gflax_module* gflax_module_entry(void);

#ifdef __cplusplus
}
#endif

#endif
