// frame_count.h: how many frames a series opened for reading has, as Open
// reports it.
#ifndef TGASEQ_AVIFILE_FRAME_COUNT_H
#define TGASEQ_AVIFILE_FRAME_COUNT_H

#include "module/handler_state.h"

// Frames of the series: indices 0, 1, ... up to the first number without a
// regular file of its name, never more than the digit field can number.
DWORD CountFrames(const HANDLERSTATE& state);

#endif  // TGASEQ_AVIFILE_FRAME_COUNT_H
