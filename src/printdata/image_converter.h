// The job image in both of its forms: the plate (one byte a pixel, 0 or 1) and the run-length
// stream that carries it from the host to the printer.
//
// Stream: rows from top to bottom, each from column 0, a code byte never spanning two rows.
//   1 v n5..n0   run of n (1..63) pixels of value v
//   0 p6..p0     literal of seven pixels, p6 leftmost
// Pixels of a byte that would pass the end of the row are dropped.
//
// Host: LoadFromFile -> GetTransferData -> GetTransferChunk until done.
// Printer: DecompStreamInit -> DecompStreamChunk for each chunk (a repeated chunk decodes from
// where it first began, so a retransmission after a lost acknowledge is harmless).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture_loader.h"
#include "printdata/fast_bitmap.h"
#include "protocol/host_wire.h"  // the chunk sizes

namespace lumet {

constexpr int PLATE_WIDTH = 3544;
constexpr int PLATE_HEIGHT = 4252;

// Grey of an RGB pixel on 16-bit channels (c * 257), ITU-R BT.601 luma:
//   grey = (299 R + 587 G + 114 B) / 1000, rounded.
// A pixel is ink when its grey is below 0x7FFF, so a neutral grey of 127 inks and 128 does not.
uint16_t GreyValue16(uint8_t r, uint8_t g, uint8_t b);
constexpr uint16_t INK_GREY_LIMIT = 0x7FFF;

class TImageConverter {
 public:
  // The loader is used by LoadFromFile only (host side); the printer side needs none.
  explicit TImageConverter(PictureLoader* loader = nullptr);

  // Host side.
  // Loads the page, cut to the plate, and marks ink where the grey is below the limit. On any
  // failure the image is left empty (0 x 0) and false comes back, so a job fails rather than
  // sending the previous page. The filters are accepted for callers' sake and not used.
  bool LoadFromFile(const std::string& fileName, const std::string& filters = {},
                    std::string* error = nullptr);
  void Compress();
  void GetTransferData(int& width, int& height, int& chunks, int& length);
  // data is assigned (its capacity reused); empty with done = true once every chunk is out.
  void GetTransferChunk(int& chunkNum, std::vector<uint8_t>& data, bool& done);
  bool TransferImgDataTerminated() const { return FChunkToSend >= FTotChunks; }

  // Printer side. Whatever size is announced, nothing is written outside the plate: the stream
  // is read with the announced width, and pixels beyond the plate are dropped.
  void DecompStreamInit(int width, int height, int chunks, int length);
  void DecompStreamChunk(int chunkNum, const uint8_t* bytes, int count);
  void DecompressByte(uint8_t b);

  // Self-test: a 1000 x 1000 image of 220000 random pixels through the encoder and back.
  // Writes every mismatch to out and returns their number (0 when all is well).
  int Test(std::ostream& out, uint32_t seed = 0x4C554D45);
  // Decodes the whole compressed stream into FDecompBmp (image-sized), comparing with the
  // plate as it goes and again at the end; returns the number of mismatches.
  int Decompress(std::ostream& out);

  const uint8_t* CompressedData() const { return FCompressedBmp.get(); }

  int FImgWidth = 0;
  int FImgHeight = 0;
  int FPlateWidth = PLATE_WIDTH;
  int FPlateHeight = PLATE_HEIGHT;
  TFastBitmap FBitmapBytes;
  std::unique_ptr<TFastBitmap> FDecompBmp;
  int FCompressedLen = 0;
  // Kept between compressions and grown only when needed; written bytes alone are touched.
  std::unique_ptr<uint8_t[]> FCompressedBmp;
  size_t FCompressedCap = 0;
  int FTotChunks = 0;
  int FTotStreamBytes = 0;
  int FChunkNum = -1;
  int FPrevXX = 0;
  int FPrevYY = 0;
  int FActXX = 0;
  int FActYY = 0;
  bool FIsCompressed = false;
  int FChunkToSend = 0;
  PictureLoader* FPictureLoader = nullptr;

 private:
  void ClearImage();
  // Rows the decoder may still write: the announced height, never beyond the plate.
  int DecodeRowLimit() const;

  RgbPicture FPicture;             // reused between loads
  std::vector<uint64_t> FRowBits;  // the row being encoded, packed to bits
};

}  // namespace lumet
