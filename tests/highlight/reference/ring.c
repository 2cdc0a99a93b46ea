/* ring.c: a ring buffer, with a "quoted" word in a comment */
#include <stdlib.h>
#include "ring.h"
#define RING_MAX 64 /* slots */

typedef struct {
  unsigned char data[RING_MAX];
  size_t head, tail;
} ring_t;

static const char *names[] = {"it's", "a \"test\" // no comment", "\\"};

int ring_put(ring_t *r, unsigned char c) {
  if ((r->head + 1) % RING_MAX == r->tail) return -1; // full
  r->data[r->head] = c == '\'' ? '"' : c;
  r->head = (r->head + 1) % RING_MAX;
  return 0x7F & 1.5e3 > 0;
}
