// A serial port as a byte link (QSerialPort on the main thread). Printer links run at
// 3,000,000 baud, 8 data bits, no parity, two stop bits.
#pragma once

#include <QSerialPort>
#include <QString>
#include <memory>
#include <string>

#include "protocol/byte_link.h"

namespace lumet {

constexpr qint32 PRINTER_BAUD_RATE = 3000000;

// Owners destroy a port from the event loop (a queued call), never from inside its handlers.
class TSdpoSerial final : public TByteLink {
 public:
  TSdpoSerial();
  ~TSdpoSerial() override;

  QString FDevice;
  qint32 FBaudRate = PRINTER_BAUD_RATE;
  QSerialPort::DataBits FDataBits = QSerialPort::Data8;
  QSerialPort::Parity FParity = QSerialPort::NoParity;
  QSerialPort::StopBits FStopBits = QSerialPort::TwoStop;

  // Opens (true) or closes (false) the port with the settings above. Opening reports failure.
  bool SetActive(bool active);
  bool Active() const;
  // The reason of the last failed open or of the port's loss.
  const std::string& LastError() const { return FLastError; }
  // All bytes waiting (used when no receive handler is bound).
  std::string ReadData();

  bool IsOpen() const override { return Active(); }
  void WriteData(std::string_view data) override;
  void Close() override { SetActive(false); }

 private:
  void OnReadyRead();
  void OnError(QSerialPort::SerialPortError error);

  std::unique_ptr<QSerialPort> FPort;
  std::string FLastError;
};

// A port for a printer link: the printer settings, opened at once. The result tells whether it
// opened; the port is returned either way.
std::unique_ptr<TSdpoSerial> CreatePrinterPort(const QString& device, bool* opened);

}  // namespace lumet
