// The image processor as the host-command dispatcher drives it: the page settings a host sends,
// the decoder that receives the image, and the call that starts the placement once the image
// is complete. TImageProcessorStandIn keeps the decoded plate and the settings, and places
// nothing, until the real processor takes its place behind this interface.
#pragma once

#include <cstdint>

#include "printdata/image_converter.h"

namespace lumet {

enum TPrintType : uint8_t { PT_600 = 0, PT_600_SHINGLING = 1, PT_300 = 2 };
enum TPrintMode : uint8_t { PM_BIDIRECTIONAL = 0, PM_MONODIRECTIONAL = 1 };

// The camera placement options of a job.
struct TCameraFlags {
  bool FUseCamera = false;
  bool FUseCamCentXY = false;
  bool FUseCamRot = false;
  bool FUseCamIdent = false;
  bool FCamAddCentering = false;
  bool FCamAutoHeight = false;
  float FCamHeightOffs = 0.0f;
  bool FWaitConfirm = true;

  bool operator==(const TCameraFlags&) const = default;
};

class TPrinterImageProcessor {
 public:
  virtual ~TPrinterImageProcessor() = default;

  // The decoder whose plate receives the host's image.
  virtual TImageConverter& ImgConv() = 0;
  // A worker operation is pending or running.
  virtual bool Busy() const = 0;
  // Cleared when a new image starts arriving.
  virtual void SetImageLoaded(bool loaded) = 0;
  virtual void SetCameraFlags(const TCameraFlags& flags) = 0;
  virtual void SetOffsetX(float mm) = 0;
  virtual void SetOffsetY(float mm) = 0;
  virtual void SetRotation(float degrees) = 0;
  virtual void SetPrintType(TPrintType type) = 0;
  virtual void SetPrintMode(TPrintMode mode) = 0;
  // The last chunk has arrived: place the image and build the print data.
  virtual void HostFinishedTransfer() = 0;
};

class TImageProcessorStandIn : public TPrinterImageProcessor {
 public:
  TImageConverter& ImgConv() override { return FImgConv; }
  bool Busy() const override { return FBusy; }
  void SetImageLoaded(bool loaded) override { FImageLoaded = loaded; }
  void SetCameraFlags(const TCameraFlags& flags) override { FCamera = flags; }
  void SetOffsetX(float mm) override { FOffsetX = mm; }
  void SetOffsetY(float mm) override { FOffsetY = mm; }
  void SetRotation(float degrees) override { FRotation = degrees; }
  void SetPrintType(TPrintType type) override { FPrintType = type; }
  void SetPrintMode(TPrintMode mode) override { FPrintMode = mode; }
  // Marks the image loaded once; a second call before the next image changes nothing.
  void HostFinishedTransfer() override;

  TImageConverter FImgConv;
  bool FBusy = false;  // set by whoever stands for the workers
  bool FImageLoaded = false;
  int FPlacements = 0;  // images taken for placement
  TCameraFlags FCamera;
  float FOffsetX = 0.0f;
  float FOffsetY = 0.0f;
  float FRotation = 0.0f;
  TPrintType FPrintType = PT_600_SHINGLING;
  TPrintMode FPrintMode = PM_BIDIRECTIONAL;
};

}  // namespace lumet
