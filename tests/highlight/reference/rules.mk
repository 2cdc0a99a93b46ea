# rules.mk: pattern rules and automatic variables
CC ?= cc
CFLAGS := -O2 -Wall
SRCS := $(wildcard src/*.c)
OBJS = $(patsubst %.c,%.o,$(SRCS))

.PHONY: all clean

all: velm

velm: $(OBJS)
	$(CC) $(CFLAGS) -o $@ $^ # link

%.o: %.c
	$(CC) $(CFLAGS) -c $< -o $@

ifeq ($(DEBUG),1)
CFLAGS += -g
endif

clean:
	rm -f $(OBJS) velm "it's # not a comment"
