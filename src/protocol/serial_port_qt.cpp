#include "protocol/serial_port_qt.h"

namespace lumet {

TSdpoSerial::TSdpoSerial() : FPort(std::make_unique<QSerialPort>()) {
  QObject::connect(FPort.get(), &QSerialPort::readyRead, FPort.get(), [this] { OnReadyRead(); });
  QObject::connect(FPort.get(), &QSerialPort::errorOccurred, FPort.get(),
                   [this](QSerialPort::SerialPortError e) { OnError(e); });
}

TSdpoSerial::~TSdpoSerial() {
  FPort->disconnect();
  FPort->close();
}

bool TSdpoSerial::SetActive(bool active) {
  if (!active) {
    FPort->close();
    return true;
  }
  if (FPort->isOpen()) return true;
  FPort->setPortName(FDevice);
  if (!FPort->open(QIODevice::ReadWrite)) {
    FLastError = FPort->errorString().toStdString();
    return false;
  }
  // Settings are applied to the open device; a device that refuses one is not a printer link.
  const bool ok = FPort->setBaudRate(FBaudRate) && FPort->setDataBits(FDataBits) &&
                  FPort->setParity(FParity) && FPort->setStopBits(FStopBits) &&
                  FPort->setFlowControl(QSerialPort::NoFlowControl);
  if (!ok) {
    FLastError = FPort->errorString().toStdString();
    FPort->close();
    return false;
  }
  FLastError.clear();
  return true;
}

bool TSdpoSerial::Active() const { return FPort->isOpen(); }

std::string TSdpoSerial::ReadData() {
  if (!FPort->isOpen()) return {};
  return FPort->readAll().toStdString();
}

void TSdpoSerial::WriteData(std::string_view data) {
  if (!FPort->isOpen() || data.empty()) return;
  FPort->write(data.data(), static_cast<qint64>(data.size()));
}

void TSdpoSerial::OnReadyRead() {
  // Without a receiver the bytes wait for ReadData.
  if (!FOnData) return;
  const QByteArray bytes = FPort->readAll();
  if (bytes.isEmpty()) return;
  FOnData(this, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TSdpoSerial::OnError(QSerialPort::SerialPortError error) {
  // Only a device that went away ends the link; other errors belong to the call that met them.
  if (error != QSerialPort::ResourceError || !FPort->isOpen()) return;
  FLastError = FPort->errorString().toStdString();
  FPort->close();
  if (FOnLinkLost) FOnLinkLost(this);
}

std::unique_ptr<TSdpoSerial> CreatePrinterPort(const QString& device, bool* opened) {
  auto port = std::make_unique<TSdpoSerial>();
  port->FDevice = device;
  const bool ok = port->SetActive(true);
  if (opened != nullptr) *opened = ok;
  return port;
}

}  // namespace lumet
