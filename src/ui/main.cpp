// korvel: the host program. It builds the shell over the main form and the Qt ports, runs the
// event loop and ends when the main form closes (SIGTERM and SIGINT close it too).
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/korvel_options.h"
#include "app/program_classes.h"
#include "app/shell_ports_qt.h"
#include "hostcmd/host_module.h"
#include "platform/latency_timer.h"
#include "platform/named_lock_file.h"
#include "platform/port_enum_qt.h"
#include "platform/program_folders_qt.h"
#include "platform/single_instance_qt.h"
#include "platform/timer_qt.h"
#include "platform/user_language_qt.h"
#include "protocol/discovery_qt.h"
#include "ui/form_main_ui.h"
#include "ui/form_store_print_ui.h"
#include "ui/form_tab_printer_ui.h"
#include "ui/shell_tray_ui.h"

namespace {

using namespace lumet;

// A signal only writes a byte here; the event loop reads it and closes the main form.
int gSignalPipe[2] = {-1, -1};

// Only async-signal-safe work is allowed here, which rules out Qt calls and logging. errno is
// restored because the signal may land between a failed call and the code that reads its error.
extern "C" void OnTerminateSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

bool InstallSignalPipe() {
  // The pipe must exist before the handlers are installed, or an early signal would write to
  // descriptor -1. Non-blocking mode keeps the handler from hanging on a full pipe and lets the
  // reader's drain loop end.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa = {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

// The script tab of every printer given by address once each shows its identifier and has no
// script running; empty while one does not (or is gone).
bool AllAddressPrintersIdentified(const AppShell& shell, TFormTabPrinter*& first) {
  // With no printers given by address the loop does not run, so the result is true and `first`
  // stays nil. On a false result `first` may already hold an earlier printer's tab, which the
  // screenshot code uses after a timeout.
  first = nullptr;
  for (const auto& handle : shell.AddressPrinters()) {
    const auto printer = handle.lock();
    if (!printer || printer->FModule == nullptr) return false;
    TFormTabPrinter* tab = printer->FModule->FFormTabPrinter;
    const THostModule& m = *printer->FModule;
    if (tab == nullptr || tab->PrinterID().empty() || m.FRunning || !m.FActiveCom.empty()) {
      return false;
    }
    if (first == nullptr) first = tab;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are copied and parsed before QApplication exists: it removes the options it
  // knows from argv, and help or a usage error then needs no display.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << KorvelUsage();
      return 0;
    }
  }
  TKorvelOptions options;
  std::string error;
  if (!ParseKorvelOptions(args, options, error)) {
    std::cerr << "korvel: " << error << "\n" << KorvelUsage();
    return KORVEL_EXIT_USAGE;
  }

  QApplication app(argc, argv);
  // Hiding the last window must not end the program, since it can go on in the tray; the loop has
  // to be ended explicitly.
  QApplication::setQuitOnLastWindowClosed(false);
  // Numbers are written with "." and "," whatever the user's locale says.
  QLocale::setDefault(QLocale::c());
  // This has to follow the QApplication constructor, which on Unix sets the C locale from the
  // environment and would undo it.
  std::setlocale(LC_NUMERIC, "C");

  // A later start hands its arguments to the running instance and ends.
  const std::filesystem::path runtimeFolder = QtRuntimeFolder();
  TSingleInstance instance(runtimeFolder);
  // The result is kept for later: there is no shell to log to yet, and a failed channel does not
  // stop a first instance.
  const TResult channel = instance.Start();
  // A second start ends here, before any ports, form or shell are made; its exit code says whether
  // the arguments were delivered.
  if (!instance.IsFirst()) {
    const TResult sent = TInstanceSender(ProgramClock()).Send(instance.SocketPath(), args);
    if (!sent) {
      std::cerr << "korvel: " << sent.Message() << "\n";
      return 1;
    }
    return 0;
  }

  if (!InstallSignalPipe()) {
    std::cerr << "korvel: cannot install the SIGTERM/SIGINT handler: " << std::strerror(errno)
              << "\n";
    return 1;
  }

  // The shell gets plain pointers to these locals. Locals are destroyed in reverse order, so they
  // must stay declared above the form and the shell to outlive both.
  QtTimerFactory timers;
  QtProgramFolders folders;
  TFileNamedLocks locks(runtimeFolder);
  TQtTray tray;
  QtUserLanguage userLanguage;
  TNetworkInterfaceAddresses addresses;
  TMulticastRequestSender sender;
  TQtPortEnumerator portEnumerator;
  TLatencyFiles latencyFiles;

  const std::filesystem::path progPath = folders.ProgramFolder();
  TFormMain form(timers, progPath / CPATHSCRIPTS);
  form.FOnPrinterLog = [](const std::string& line) { std::cerr << line << '\n' << std::flush; };

  // The log function is needed before the shell exists, so it looks through this pointer on each
  // call. Lines logged while it is nil are dropped.
  AppShell* shellPtr = nullptr;
  auto log = [&shellPtr](const std::string& line) {
    if (shellPtr != nullptr) shellPtr->OnLog(line);
  };
  TLatencyTimerTuner latencyTuner(SYSFS_ROOT, latencyFiles, log);
  TShellPorts ports;
  ports.FClock = &ProgramClock();
  ports.FTimers = &timers;
  ports.FFolders = &folders;
  ports.FLocks = &locks;
  ports.FTray = &tray;
  ports.FUserLanguage = &userLanguage;
  ports.FRegistry = &ProgramTypeRegistry();
  ports.FLinkFactory = QtTCPLinkFactory();
  ports.FAddressSource = &addresses;
  ports.FDiscoverySender = &sender;
  ports.FListenerFactory = QtAnswerListenerFactory(log);
  ports.FPostQueuedCall = PostQueuedCall;
  // Nothing here finds wireless interfaces: the list stays empty and the printer side says so.
  ports.FSlots.WlanList = [](AppShell&) { return std::make_unique<TWLanInfoMng>(); };
  ports.FSlots.ComPorts = [&portEnumerator, &latencyTuner](AppShell& s) {
    return std::make_unique<TPrinterDiscovery>(s, portEnumerator, QtPrinterPortOpener(),
                                               &latencyTuner);
  };
  ports.FSlots.StoredPrints = [](AppShell&) { return std::make_unique<TStoredPrintsSlot>(); };
  AppShell shell(std::move(ports), options);
  shellPtr = &shell;
  form.SetShell(&shell);
  shell.UniqueInstance1FirstInstance();
  // The callbacks capture the shell, yet `instance` is declared earlier and outlives it; they are
  // therefore cleared after the event loop.
  instance.FOnOtherInstance = [&shell](const std::vector<std::string>& received) {
    shell.UniqueInstance1OtherInstance(received);
  };
  instance.FOnLog = [&shell](const std::string& line) { shell.OnLog(line); };

  QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &form, [&form, &shell] {
    char buf[16];
    // Empties the pipe so the notifier does not fire again for the same signals. With 20 bytes
    // waiting, the reads give 16, then 4, then -1, which ends the loop.
    while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    shell.OnLog("Exit");
    form.CloseMainForm();
  });

  std::unique_ptr<TFormStorePrint> storePrint;
  QTimer screenshot;
  QElapsedTimer waited;
  // In screenshot mode a 200 ms poll waits for the shell and the printers, takes one picture and
  // closes the program with a status.
  if (!options.Screenshot.empty()) {
    screenshot.setInterval(200);
    QObject::connect(&screenshot, &QTimer::timeout, &form, [&] {
      TFormTabPrinter* first = nullptr;
      const bool ready = shell.PostInitialised() && AllAddressPrintersIdentified(shell, first);
      // Once the wait is used up the picture is taken anyway, and the exit code and log line mark
      // it as incomplete.
      if (!ready && waited.elapsed() < SCREENSHOT_WAIT_MS) return;
      // Stopped before the work below, so no further tick can take a second picture while the form
      // closes.
      screenshot.stop();
      if (first != nullptr) form.SelectPrinterTab(first);
      if (!form.isVisible()) form.show();
      const QPixmap picture = form.grab();
      const QString file = QString::fromStdString(options.Screenshot);
      int status = ready ? 0 : KORVEL_EXIT_SCREENSHOT_INCOMPLETE;
      if (picture.save(file, "PNG")) {
        shell.OnLog("Screenshot " + std::to_string(picture.width()) + "x" +
                    std::to_string(picture.height()) + " written to " + options.Screenshot +
                    (ready ? "" : " (not every printer showed its identifier within " +
                                      std::to_string(SCREENSHOT_WAIT_MS / 1000) + " s)"));
      } else {
        shell.OnLog("Could not write the screenshot " + options.Screenshot +
                    ": check that its folder exists and is writable.");
        // A failed write replaces either earlier status, including the incomplete one.
        status = 1;
      }
      form.SetExitCode(status);
      form.CloseMainForm();
    });
  }

  // Start-up work is queued to run inside exec(), because a request to quit made before the loop
  // runs would have no effect.
  QTimer::singleShot(0, &form, [&] {
    if (!channel) {
      shell.OnLog("Single instance: " + channel.Message() + ". Going on as the first instance.");
    }
    shell.FormCreate(&form);
    // The one store-print dialog, styled like the rest; the printers' queues ask it for names.
    storePrint = std::make_unique<TFormStorePrint>(shell.FStyleMng.get());
    if (shell.FLanguages != nullptr) storePrint->SetLangStrings(&shell.FLanguages->Strings());
    if (!options.Screenshot.empty()) {
      // The clock starts before the poll, since the timeout test reads its elapsed time, and
      // start-up time is not counted in the wait.
      waited.start();
      screenshot.start();
    }
  });
  const int status = app.exec();
  screenshot.stop();
  // The count is read before FormDestroy, while the printers can still be counted.
  shell.OnLog("Printers at exit: " +
              std::to_string(shell.FPrnMng != nullptr ? shell.FPrnMng->Count() : 0));
  instance.FOnOtherInstance = nullptr;
  instance.FOnLog = nullptr;
  // The dialog holds pointers to the shell's styles and language strings, so it goes before the
  // shell is taken down.
  storePrint.reset();
  shell.FormDestroy();
  // The latency tuner outlives the shell and logs through this pointer; nil makes late lines drop
  // instead of reaching a destroyed shell.
  shellPtr = nullptr;
  return status;
}
