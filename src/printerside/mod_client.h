// The printer controller's side of the host protocol: one TModClient per host connection
// answers the host's commands (codes 1 to 15), and TClientsMng decides which host may change
// the printer at a time (the lock).
//
// Lock: a host takes it with a status request or a state-changing command while nobody holds
// it; commands that move data (3, 6, 8, 9, 10) and a busy machine or image processor keep it;
// it lapses MAXTIMELOCK ms after the last refresh. While one host holds it, every other host
// reads status 3 and gets no answer to a state-changing command (3, 5, 6, 8, 9, 10, 11, 12, 14,
// 15), so its command times out and retries. The protocol has no authentication: the lock
// keeps two cooperating hosts apart, it does not tell a host from an impostor.
//
// Update file receiver: "I" opens <install folder>/<name>, where the name must be a plain
// "-?[0-9]{1,10}.bin" as hosts send it; "C" writes chunk k at k x 4096 only below the announced
// chunk count and within the announced size; "E" closes; "R" installs only a closed transfer
// whose every chunk arrived and whose bytes reach the announced size. What is refused gets no
// acknowledge and changes nothing. The chunks go to a temporary file that takes the name at
// "E" once the bytes reach the announced size: until then a package of that name stays as it
// was, and a transfer that is dropped, replaced or cut short leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "printerside/files_transfer.h"
#include "protocol/byte_link.h"
#include "protocol/comm_channel.h"
#include "protocol/host_wire.h"
#include "protocol/pack_driver.h"

namespace lumet {

class Clock;
class TCarOvrMng;
class TClientsMng;
class TJobsIdMng;
class TMachineHooks;
class TObjectStream;
class TPrinterImageProcessor;
class TSDValuesMng;
class TStoredPrintMng;
struct TPrinterState;

constexpr uint32_t MAXTIMELOCK = 2000;           // ms a lock lasts after its last refresh
constexpr const char* PRINTERID = "sVirtual";
constexpr uint16_t PRINTERVERS = 1;
// The largest image a host may announce: the print plate.
constexpr int MAX_IMAGE_WIDTH = 3544;
constexpr int MAX_IMAGE_HEIGHT = 4252;
// Longest path the file receiver creates.
constexpr size_t MAX_FILE_PATH = 255;
// Where the install-package folder sits in the controller's data folder.
constexpr const char* CDATAFOLDER = "VantorData";
constexpr const char* CINSTPKGFOLDER = "instpkg";

// Kind of file being received: TT_NONE, or TT_UPDFILE (an update package, as the wire names
// it).
using TTypeTransfer = uint8_t;
constexpr TTypeTransfer TT_NONE = 0;

// True for the codes that change the printer (refused while another host holds the lock).
bool IsStateChangingCode(uint8_t code);
// A file name the receiver accepts: "-?[0-9]{1,10}\.bin", nothing else.
bool IsAcceptedUpdateFileName(std::string_view name);

// Everything the dispatcher acts on. Not owned; all must outlive the manager. SDValues and
// CarOvr may be nil (no cartridge data).
struct TModClientEnv {
  TPrinterState* State = nullptr;
  TMachineHooks* Hooks = nullptr;
  TPrinterImageProcessor* ImgProc = nullptr;
  TJobsIdMng* JobsIdMng = nullptr;
  TSDValuesMng* SDValues = nullptr;
  TCarOvrMng* CarOvr = nullptr;
  // The prints kept at the printer; nil for none. The identity reply reports it.
  TStoredPrintMng* StoredPrints = nullptr;
  Clock* clock = nullptr;
  std::filesystem::path InstPkgFolder;  // where update files are received
  TLogFunc OnLog;
};

// The built-in install-package folder below a data root.
std::filesystem::path DefaultInstPkgFolder(const std::filesystem::path& dataRoot);

class TModClient {
 public:
  explicit TModClient(TClientsMng* parent);
  virtual ~TModClient();
  TModClient(const TModClient&) = delete;
  TModClient& operator=(const TModClient&) = delete;

  // --- transport ---
  // Bytes received from this client's host, in arrival order, on the main thread.
  void ReceiveBytes(std::string_view data);
  // Binds a network link: its bytes come in here and replies go out on it (nil unbinds).
  void SetTCPConnection(TByteLink* link);
  void OnTransmitPacket(TPackDriver* driver, const std::string& frame);

  // --- processing tick ---
  void Process(bool& idle);

  void SendAck(TPackDriver& driver);
  virtual void OnPacketReceived(TPackDriver* driver, const TPacket& packet);
  void OnChecksumError(TPackDriver* driver) {}
  void ResetTimeLock();
  void SetLocked(bool value);

  // --- fields (FCommChan is made over FPackDrv, so it comes after it) ---
  TClientsMng* FParent;
  TPackDriver FPackDrv;
  // Feeds the driver frame by frame from either link and drops a frame left half-received;
  // replies go out on its serial port when no TCP connection is bound.
  TCommChannel5dpo FCommChan;
  char FMe = 'M';
  TTypeTransfer FTypeTransfer = TT_NONE;
  std::string FFileTransferName;
  int64_t FFileTransSize = 0;
  int32_t FFileTransTotChunks = 0;
  std::unique_ptr<TObjectStream> FStreamFile;  // nil while no file is open
  TFilesTransferMng FFilesTransferMng;
  std::string FIPAddress;
  TByteLink* FTCPConnection = nullptr;
  uint32_t FLockTime = 0;
  bool FLocked = false;

  // File receiver bookkeeping: which chunks of the announced ones were written, the furthest
  // byte written, and whether the transfer was closed, or already installed.
  std::vector<bool> FFileChunksDone;
  int64_t FFileTransEnd = 0;
  bool FFileTransOpen = false;
  bool FFileTransClosed = false;
  bool FFileTransInstalled = false;
  TAtomicFile FFileTransTemp;  // the file being received, under its temporary name

 private:
  void Dispatch(TPackDriver& d);
  void DoGetID(TPackDriver& d);
  void DoGetVersion(TPackDriver& d);
  void DoImage(TPackDriver& d);
  void DoStatus(TPackDriver& d);
  void DoConfig(TPackDriver& d);
  void DoExecScript(TPackDriver& d);
  void DoFile(TPackDriver& d);
  void DoDirInit(TPackDriver& d);
  void DoStartPrint(TPackDriver& d);
  void DoWifi(TPackDriver& d);
  void DoExtraParams(TPackDriver& d);
  void DoCartInfo(TPackDriver& d);
  void DoTranslateDisplay(TPackDriver& d);
  void DoSendCartInfos(TPackDriver& d);

  bool FileInit(TPackDriver& d);
  bool FileChunk(TPackDriver& d);
  void FileClose();
  // Every announced chunk arrived and the file reaches the announced size.
  bool FileComplete() const;
  bool FileInstall();
  void DropFileTransfer();

  void SendReply(TPackDriver& d);
  void Log(const std::string& line) const;
  const TModClientEnv& Env() const;
  uint32_t Now() const;
};

class TClientsMng {
 public:
  explicit TClientsMng(TModClientEnv env);
  ~TClientsMng();
  TClientsMng(const TClientsMng&) = delete;
  TClientsMng& operator=(const TClientsMng&) = delete;

  // A new client, owned by the manager.
  TModClient* AddClient();
  // Frees the client (a connection that ended).
  void RemoveClient(TModClient* client);

  TModClient* GetModClientLocked() const;
  // The client takes the lock when nobody holds it or it holds it already; otherwise it is
  // marked as not holding it.
  void AcquireLockedStatus(TModClient* client);
  // A state-changing command of the client may go ahead: nobody else holds the lock. When
  // nobody holds it, the client takes it.
  bool MayChangeState(TModClient* client);

  void Process(bool& idle);

  std::vector<std::unique_ptr<TModClient>> FClients;
  TModClient* FUsbClient = nullptr;
  TModClientEnv FEnv;
};

}  // namespace lumet
