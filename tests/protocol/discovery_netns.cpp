// Discovery over real sockets, inside private network namespaces that the test makes, so no
// request can reach a real network. Each DiscoveryNetns test re-runs this program under
// `unshare -n`, where the matching DiscoveryNetnsInner test builds veth pairs to simulated
// printers (Python responders, each in a namespace of its own) and runs the discovery.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/discovery.h"
#include "protocol/discovery_qt.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Carries the outer process's namespace id into the re-run. Its presence also decides whether the
// inner tests are registered, so a plain run of this program does not list them.
constexpr const char* PARENT_ENV = "LUMET_NETNS_PARENT";
// Milliseconds allowed for each single wait, not for a test as a whole.
constexpr int WAIT_MS = 10000;

// The inode number behind this link identifies the namespace: processes that share a namespace
// read the same number. The result is empty when stat fails.
std::string NetNamespaceId() {
  struct stat st {};
  if (::stat("/proc/self/ns/net", &st) != 0) return {};
  return std::to_string(st.st_ino);
}

// The outer half: re-runs one inner test in a fresh network namespace.
void RunInPrivateNamespace(const std::string& inner) {
  // A machine that cannot make namespaces skips instead of failing. GTEST_SKIP returns from this
  // helper only, which is enough because each calling TEST has nothing after the call.
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  const auto tools = RunShell("command -v unshare && command -v ip && command -v nsenter");
  if (tools.first != 0) GTEST_SKIP() << "unshare, ip or nsenter is missing: " << tools.second;
  // Being root with the tools installed does not prove that the kernel permits a new namespace,
  // for instance inside a container, so one is made for a harmless command first.
  const auto probe = RunShell("unshare -n true");
  if (probe.first != 0) GTEST_SKIP() << "cannot make a network namespace: " << probe.second;

  char self[4096] = {};
  // readlink writes no terminating zero. The zeroed array and the byte held back supply it, even
  // when the path fills the buffer.
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  const std::string filter = "DiscoveryNetnsInner." + inner;
  // The id is read here, before unshare runs, so it names the outer namespace. The shell puts the
  // variable in the environment of unshare, which hands it on to the test program.
  const auto run = RunShell(std::string(PARENT_ENV) + "=" + NetNamespaceId() + " unshare -n '" + self +
                         "' --gtest_filter=" + filter);
  EXPECT_EQ(run.first, 0) << run.second;
  // Exit status 0 alone proves little, because gtest also returns it when the test was skipped or
  // the filter matched nothing. The OK line shows that the body ran and passed.
  EXPECT_NE(run.second.find("[       OK ] " + filter), std::string::npos) << run.second;
}

TEST(DiscoveryNetns, PrintersOnTwoNetworksAreFound) { RunInPrivateNamespace("PrintersFound"); }

TEST(DiscoveryNetns, NoEligibleLocalAddressSendsNothing) { RunInPrivateNamespace("SendsNothing"); }

// ---------------------------------------------------------------------------------------------
// The inner half.

// Refuses to run anywhere but in the namespace the outer half made.
#define REQUIRE_PRIVATE_NAMESPACE()                                                               \
  do {                                                                                            \
    const char* parent = std::getenv(PARENT_ENV);                                                 \
    if (parent == nullptr) GTEST_SKIP() << "runs only inside the namespace DiscoveryNetns makes"; \
    ASSERT_NE(NetNamespaceId(), parent) << "not in a private network namespace";                  \
  } while (0)

// Datagrams this namespace has sent.
long UdpOutDatagrams() {
  // The file holds two lines per protocol, column names and then values, both starting with the
  // protocol's name. The two are read in step until the wanted column comes up. The colon in the
  // prefix keeps the UdpLite lines out.
  std::ifstream f("/proc/net/snmp");
  std::string header, values;
  while (std::getline(f, header)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::getline(f, values);
    std::istringstream h(header), v(values);
    std::string name, value;
    while (h >> name && v >> value) {
      if (name == "OutDatagrams") return std::stol(value);
    }
  }
  return -1;
}

// A printer: joins the discovery group on its address, reports every request (bytes, source,
// time-to-live) and answers it twice: first speaking for an address that is not its own, then
// for itself.
const char* const RESPONDER = R"PY(
import socket, struct, sys
local, ftdi, forged = sys.argv[1], sys.argv[2], sys.argv[3]
print("up", flush=True)
sys.stdin.readline()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 22401))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton("234.97.184.195") + socket.inet_aton(local))
s.setsockopt(socket.IPPROTO_IP, getattr(socket, "IP_RECVTTL", 12), 1)
print("ready", flush=True)
while True:
    data, anc, flags, src = s.recvmsg(1024, socket.CMSG_SPACE(4))
    ttl = -1
    for level, kind, cdata in anc:
        if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
            ttl = struct.unpack("i", cdata[:4])[0]
    print("request %s from %s ttl %d" % (data.hex(), src[0], ttl), flush=True)
    code, n = struct.unpack_from("<iB", data)
    if code != 1:
        continue
    host = data[5:5 + n].decode()
    c = socket.socket()
    c.bind((local, 0))
    c.connect((host, 29012))
    c.sendall(("%s;Forged,SN0,FORGED1;%s!" % (host, forged)).encode())
    c.sendall(("%s;Lumet01,SN42,%s;%s!" % (host, ftdi, local)).encode())
    c.close()
    print("answered", flush=True)
)PY";

// Owns one responder process and all the standard output read from it so far, which the tests
// later search and count.
struct Responder {
  std::unique_ptr<QProcess> proc = std::make_unique<QProcess>();
  std::string out;

  // qWaitFor keeps the event loop running, so the discovery's own sockets are served during the
  // wait. Output is added and never removed, so a text that arrived earlier is found at once.
  bool WaitFor(const std::string& text) {
    return QTest::qWaitFor(
        [&] {
          out += proc->readAllStandardOutput().toStdString();
          return out.find(text) != std::string::npos;
        },
        WAIT_MS);
  }
  // The script loops for ever and has to be killed. Waiting reaps it before QProcess is destroyed;
  // once its last process is gone, the kernel removes the namespace together with its veth pair.
  ~Responder() {
    proc->kill();
    proc->waitForFinished(WAIT_MS);
  }
};

// A simulated printer in a namespace of its own, joined to this one by a veth pair.
std::unique_ptr<Responder> StartPrinter(const std::string& host_if, const std::string& host_addr,
                                        const std::string& printer_if,
                                        const std::string& printer_addr, const std::string& ftdi,
                                        const std::string& forged, bool host_route) {
  auto r = std::make_unique<Responder>();
  // unshare replaces itself with python3 instead of forking, so the process id of this QProcess is
  // that of the script inside the new namespace. The setup commands below rely on that.
  r->proc->start("unshare",
                 {"-n", "python3", "-u", "-c", RESPONDER, QString::fromStdString(printer_addr),
                  QString::fromStdString(ftdi), QString::fromStdString(forged)});
  // The script prints this once it runs, hence after the namespace was made. Using the process id
  // earlier could still reach the namespace of this test.
  if (!r->WaitFor("up")) {
    ADD_FAILURE() << "the responder did not start: " << r->out
                  << r->proc->readAllStandardError().toStdString();
    return nullptr;
  }
  const std::string pid = std::to_string(r->proc->processId());
  // The pair is made here and one end is then moved by process id. The printer's end gets its
  // address only after the move, since moving an interface to another namespace drops its
  // addresses. With set -e the first failing step becomes the status of the whole command.
  std::string cmd = "set -e; ip link add " + host_if + " type veth peer name " + printer_if +
                    "; ip link set " + printer_if + " netns " + pid + "; ip addr add " + host_addr +
                    "/24 dev " + host_if + "; ip link set " + host_if + " up; ";
  if (host_route) cmd += "ip route add 224.0.0.0/4 dev " + host_if + "; ";
  cmd += "nsenter -t " + pid + " -n sh -ec 'ip link set lo up; ip addr add " + printer_addr +
         "/24 dev " + printer_if + "; ip link set " + printer_if + " up; ip route add " +
         "224.0.0.0/4 dev " + printer_if + "'";
  const auto setup = RunShell(cmd);
  if (setup.first != 0) {
    ADD_FAILURE() << "veth setup failed: " << setup.second;
    return nullptr;
  }
  // The script has been blocked on its standard input. It may go on only now, because joining the
  // group on an address that no interface has yet would fail.
  r->proc->write("go\n");
  // Printed after the bind and the join, so a request sent from here on finds the printer
  // listening.
  if (!r->WaitFor("ready")) {
    ADD_FAILURE() << "the responder did not join: " << r->out
                  << r->proc->readAllStandardError().toStdString();
    return nullptr;
  }
  return r;
}

void PrintersFound() {
  REQUIRE_PRIVATE_NAMESPACE();
  // A new namespace starts with its loopback interface down.
  ASSERT_EQ(RunShell("ip link set lo up").first, 0);
  // The group's route leads to the first network only: the second printer hears its request
  // only when each request leaves by the interface of the address it carries.
  auto first =
      StartPrinter("lumet0", "10.77.0.1", "lumet1", "10.77.0.50", "FT7Q9X", "10.77.0.99", true);
  ASSERT_TRUE(first);
  auto second =
      StartPrinter("lumet2", "10.78.0.1", "lumet3", "10.78.0.50", "FT8R2Y", "10.78.0.98", false);
  ASSERT_TRUE(second);

  TNetworkInterfaceAddresses addresses;
  TMulticastRequestSender sender;
  std::vector<std::string> log;
  TNetworkDiscovery discovery(
      addresses, sender,
      [&]() -> std::unique_ptr<TAnswerListener> {
        return std::make_unique<TTCPListenerServerGetUPDThread>(
            TCPPORTUDP_RESPONSE, [&](const std::string& l) { log.push_back(l); });
      },
      [&](const std::string& l) { log.push_back(l); });
  int evaluations = 0;
  discovery.FOnUDP_ServerList_Done = [&](TLocalAddrIPMng*) { ++evaluations; };

  // Taken before the setup call, because that call already sends the first requests.
  const long sent_before = UdpOutDatagrams();
  discovery.SetupNetworkSystem(true);
  auto stored = discovery.FLocIPAdrMng->FIPListStored;
  std::sort(stored.begin(), stored.end());
  ASSERT_EQ(stored, (std::vector<std::string>{"10.77.0.1", "10.78.0.1"}));

  // Gives null while either the local entry or the printer's entry is missing, so it can be polled
  // before any answer has arrived.
  auto found = [&](const char* local, const char* printer) -> const TIPAddr* {
    const TIPAddr* l = discovery.FLocIPAdrMng->GetIPAddress(local);
    return l ? l->GetRecIPAddress(printer) : nullptr;
  };
  const bool both = QTest::qWaitFor(
      [&] { return found("10.77.0.1", "10.77.0.50") && found("10.78.0.1", "10.78.0.50"); },
      WAIT_MS);
  // An entry can appear before the script has printed its last line. The line count at the end
  // needs that line, so both scripts are waited for.
  first->WaitFor("answered");
  second->WaitFor("answered");
  ASSERT_TRUE(both) << "first printer: " << first->out << "\nsecond printer: " << second->out;

  const TIPAddr* p = found("10.77.0.1", "10.77.0.50");
  EXPECT_EQ(p->FPrinterName, "Lumet01");
  EXPECT_EQ(p->FPrnSerNo, "SN42");
  EXPECT_EQ(p->FFTDI_SerNo, "FT7Q9X");
  EXPECT_EQ(found("10.78.0.1", "10.78.0.50")->FFTDI_SerNo, "FT8R2Y");
  // Each printer's answer that spoke for another address was refused.
  EXPECT_EQ(found("10.77.0.1", "10.77.0.99"), nullptr);
  // The forged text goes first on the same connection as the real one, so it has been dealt with
  // by the time the real entry exists.
  EXPECT_EQ(found("10.78.0.1", "10.78.0.98"), nullptr);
  // Two printers send two texts each, and a refused text triggers an evaluation as well.
  EXPECT_GE(evaluations, 4);

  // One 24-byte request per local address, carrying it, from it, with time-to-live 1.
  EXPECT_EQ(UdpOutDatagrams() - sent_before, 2);
  // Rebuilds the line the script prints. Python's hex() gives lower case without blanks, while
  // ToHex gives upper case with blanks between the bytes.
  auto request_line = [](const std::string& addr) {
    const TDiscoveryRequest r = BuildDiscoveryRequest(addr);
    std::string hex = test::ToHex(std::vector<uint8_t>(r.begin(), r.end()));
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
    return "request " + hex + " from " + addr + " ttl 1\n";
  };
  EXPECT_NE(first->out.find(request_line("10.77.0.1")), std::string::npos) << first->out;
  EXPECT_NE(second->out.find(request_line("10.78.0.1")), std::string::npos) << second->out;
  // The four lines are up, ready, request and answered. A second request to this printer would add
  // more.
  EXPECT_EQ(std::count(first->out.begin(), first->out.end(), '\n'), 4) << first->out;
}

// Loopback is the only interface here, and its address does not count as one to ask from.
void SendsNothing() {
  REQUIRE_PRIVATE_NAMESPACE();
  ASSERT_EQ(RunShell("ip link set lo up").first, 0);
  TNetworkInterfaceAddresses addresses;
  TMulticastRequestSender sender;
  TNetworkDiscovery discovery(addresses, sender,
                              [] { return std::make_unique<TTCPListenerServerGetUPDThread>(); });
  const long sent_before = UdpOutDatagrams();
  // A failed read gives -1 both times, and the final comparison would then pass without having
  // measured anything.
  ASSERT_GE(sent_before, 0);
  discovery.SetupNetworkSystem(true);
  EXPECT_TRUE(discovery.FLocIPAdrMng->FIPAddrs.empty());
  // Setup has already had its chance to send; this is the explicit repeat, which must find no
  // address either.
  EXPECT_EQ(discovery.GetUPDServerIP(), 0);
  EXPECT_EQ(UdpOutDatagrams(), sent_before);
}

// Wraps a plain function as a test, so that it can be registered at run time. A failed ASSERT
// returns from that function, which is the whole body, so nothing runs after it.
class InnerTest final : public ::testing::Test {
 public:
  explicit InnerTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

// Runs during static initialisation, since tests must be registered before RUN_ALL_TESTS starts.
// The suite and test names have to match the filter that RunInPrivateNamespace builds.
const bool inner_registered = [] {
  if (std::getenv(PARENT_ENV) == nullptr) return false;
  for (auto [name, body] :
       {std::pair{"PrintersFound", &PrintersFound}, std::pair{"SendsNothing", &SendsNothing}}) {
    ::testing::RegisterTest("DiscoveryNetnsInner", name, nullptr, nullptr, __FILE__, __LINE__,
                            [body = body]() -> ::testing::Test* { return new InnerTest(body); });
  }
  return true;
}();

}  // namespace
}  // namespace lumet::test
