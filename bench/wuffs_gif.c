/* The Wuffs GIF decoder on one file, for bench/speed_table.sh: the file read and decoded into an
 * indexed pixel buffer ITERATIONS times, the fastest printed as "decode8 wuffs SECONDS".
 * Wuffs is not part of this tree: the script compiles this file with -DWUFFS_C_PATH naming the
 * single-file library (the WUFFS_C environment variable).
 *
 *   wuffs_gif FILE [ITERATIONS] */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include WUFFS_C_PATH

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static uint8_t file[1 << 24];

static int decode(const char* path, uint8_t** pixels, uint8_t** work) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  size_t n = fread(file, 1, sizeof file, f);
  fclose(f);
  wuffs_gif__decoder dec;
  if (wuffs_gif__decoder__initialize(&dec, sizeof dec, WUFFS_VERSION, 0).repr) return 0;
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader(file, n, true);
  wuffs_base__image_config ic;
  if (wuffs_gif__decoder__decode_image_config(&dec, &ic, &src).repr) return 0;
  uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg), h = wuffs_base__pixel_config__height(&ic.pixcfg);
  wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  size_t bytes = (size_t)w * h + 1024;
  uint64_t work_len = wuffs_gif__decoder__workbuf_len(&dec).max_incl;
  if (!*pixels) *pixels = malloc(bytes);
  if (!*work) *work = malloc(work_len ? work_len : 1);
  wuffs_base__pixel_buffer pb;
  if (wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(*pixels, bytes)).repr) return 0;
  wuffs_base__status s = wuffs_gif__decoder__decode_frame(&dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                                          wuffs_base__make_slice_u8(*work, work_len), NULL);
  return s.repr == NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int n = argc > 2 ? atoi(argv[2]) : 15;
  uint8_t* pixels = NULL;
  uint8_t* work = NULL;
  double best = 1e9;
  for (int i = 0; i < n; ++i) {
    double t0 = now();
    if (!decode(argv[1], &pixels, &work)) {
      fprintf(stderr, "wuffs cannot decode %s\n", argv[1]);
      return 1;
    }
    double t = now() - t0;
    if (t < best) best = t;
  }
  printf("decode8 wuffs %.9f\n", best);
  return 0;
}
