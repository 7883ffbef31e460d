// tga_rows.h: decoding one TGA pixel row (raw or run-length) into a DIB row, and
// reversing a decoded row left to right.
#ifndef TGASEQ_TGA_TGA_ROWS_H
#define TGASEQ_TGA_TGA_ROWS_H

#include "platform/platform.h"
#include "tga/tga_layout.h"

// Reads one row of hdr's pixel data from hmmio into lpRow (room for one DIB
// stride). S_OK leaves the file right after the row; AVIERR_FILEREAD on a short
// read; AVIERR_BADFORMAT, reading nothing, for an unknown image type or depth.
// A run-length packet reaching past the row's end is consumed whole; its surplus
// is dropped and never stored beyond the row's last unit.
HRESULT ReadTgaRow(const TGAHEADER& hdr, BYTE* lpRow, HMMIO hmmio);

// Reverses the decoded row lpRow left to right, in its DIB layout. Always S_OK.
HRESULT MirrorRow(const TGAHEADER& hdr, BYTE* lpRow);

#endif  // TGASEQ_TGA_TGA_ROWS_H
