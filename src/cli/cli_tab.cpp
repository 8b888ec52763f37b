/*
 * Takes in what the host commands report: replies and job callbacks end up in plain fields, while
 * log and hint texts go on to the output. The free functions turn a status byte, a rate or a
 * transfer's counters into text, the progress line getting its rate from FormatRate.
 */
#include "cli/cli_tab.h"

#include "platform/text.h"

namespace lumet {

void TCliPrinterView::SetJobIdStatus(int index, uint32_t jobId, uint8_t state) {
  FJobs.SetItem(index, jobId, static_cast<TJobIdStatus>(state));
}

void TCliPrinterView::SetPrinterStatus(uint8_t status) { FStatus = status; }

bool TCliJobQueue::GetPrintingJobId(uint32_t& jobId) {
  jobId = FJobId;
  return FHasJob;
}

// Without a job, or once the image is marked as sent, this does nothing, so a repeated call does
// not raise FOnImageSent again.
void TCliJobQueue::SetPrintingItemProcessing() {
  if (!FHasJob || FImageSent) return;
  FImageSent = true;
  if (FOnImageSent) FOnImageSent();
}

void TCliJobQueue::SetPrintingItemPrinting() {
  if (FHasJob) FStarted = true;
}

TCliPrinterTab::TCliPrinterTab(Clock& clock) : FCart(clock) {
  FCart.OnCartInfoReceived = [this] { ++FCartReplies; };
}

void TCliPrinterTab::GetWiFiStation(std::string& ssid, std::string& password) {
  ssid.clear();
  password.clear();
}

void TCliPrinterTab::GetWiFiAccessPoint(std::string& ssid, std::string& password) {
  ssid.clear();
  password.clear();
}

void TCliNotifier::LogMain(const std::string& line) {
  if (FVerbose) FOut.Log(line);
}

void TCliNotifier::DoBalloonHint(const std::string& text) { FOut.Line(BalloonHintText(text)); }

std::string PrinterStatusText(uint8_t status) {
  // The position is the status value: 0 gives "ready", 9 "ink error", and 10 falls through to
  // "status 10".
  static const char* const names[] = {"ready",          "printing",           "busy",
                                      "processing image", "installing scripts", "installing display",
                                      "installing firmware", "restarting",     "connecting",
                                      "ink error"};
  if (status < std::size(names)) return names[status];
  return "status " + std::to_string(status);
}

std::string FormatRate(double bytesPerSecond) {
  if (bytesPerSecond >= 1e6) return FormatFixed(bytesPerSecond / 1e6, 2) + " MB/s";
  if (bytesPerSecond >= 1e3) return FormatFixed(bytesPerSecond / 1e3, 1) + " kB/s";
  return FormatFixed(bytesPerSecond, 0) + " B/s";
}

std::string TransferProgressText(int sent, int total, uint64_t bytes, uint64_t ms) {
  // A transfer with no measurable time yet shows "-" instead of dividing by zero; 48,900 bytes in
  // 40 ms give 1,222,500 B/s, shown as "1.22 MB/s".
  const std::string rate =
      ms == 0 ? std::string("-") : FormatRate(static_cast<double>(bytes) * 1000.0 / ms);
  return "chunks " + std::to_string(sent) + "/" + std::to_string(total) + ", " +
         FormatFixed(static_cast<double>(bytes) / 1e3, 1) + " kB, " + rate;
}

}  // namespace lumet
