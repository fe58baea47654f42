// In-process cost of wlanmgr's logic, without the tools it runs: one idle
// station cycle against the recording fake (with a device-sized /proc), the
// scan parser over a full list, and the reply handler.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "icmp_reply.h"
#include "main_loop.h"
#include "os_fake.h"
#include "scan_parse.h"
#include "wlanmgr_os.h"

namespace {

// Overrides the two lookups whose results would depend on the host; everything else comes from
// WlanOsLinux. Name lookups fail at once.
struct NoNames : WlanOsLinux {
    int reverse_name(struct in_addr, std::string *) override { return -1; }
    int hwaddr(const char *, unsigned char mac[6]) override {
        // Each byte becomes 2, giving the fixed address 02:02:02:02:02:02.
        memset(mac, 2, 6);
        return 0;
    }
};

void BM_IdleStationCycle(benchmark::State &state) {
    OsFake fake;
    NoNames wlan;
    WlanOs *prev = wlan_os_install(&wlan);
    fake.files["/proc/net/dev"] = "  eth0: 1\n wlan0: 2\n";
    fake.files["/proc/net/dev_mcast"] = "2 wlan0 1 0 333300000001\n";
    for (int pid = 1; pid <= 60; pid++) fake.add_process(pid, {"/usr/sbin/some-daemon", "--flag", std::to_string(pid)});
    fake.add_process(100, {"wpa_supplicant", "-Dnl80211", "-i", "wlan0", "-c/tmp/wpa_supplicant.conf"});
    fake.add_process(101, {"udhcpc", "-i", "wlan0"});
    fake.pipes["wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status"] = {{"wpa_state=COMPLETED\n", 0}};
    WifiLoopState st = {1, 0, 0, 1, 0};
    for (auto _ : state) {
        // st is carried over, so each iteration starts from the state the previous one left.
        wifiMainLoopCycle(&st);
        // Without this the fake's record would grow with the iteration count.
        fake.log.clear();
    }
    // wlan is a local object, so the previous seam must be back before it goes out of scope.
    wlan_os_install(prev);
}
BENCHMARK(BM_IdleStationCycle);

void BM_ParseFullScan(benchmark::State &state) {
    std::string out = "bssid / frequency / signal level / flags / ssid\n";
    // Signals run from -40 to -89 and then repeat. The doubled backslashes put the escape \xc3\xa9
    // into the line as text, not as two raw bytes.
    for (int i = 0; i < 100; i++)
        out += "00:11:22:33:44:" + std::to_string(10 + i) + "\t2437\t-" + std::to_string(40 + i % 50) +
               "\t[WPA2-PSK-CCMP][ESS]\tnet\\xc3\\xa9" + std::to_string(i) + "\n";
    static WifiDevList list;
    for (auto _ : state) benchmark::DoNotOptimize(wifiParseScanOutput(out, &list));
}
BENCHMARK(BM_ParseFullScan);

void BM_HandleReply(benchmark::State &state) {
    NoNames wlan;
    WlanOs *prev = wlan_os_install(&wlan);
    // An echo reply as a raw socket delivers it: 20 bytes IP header, 8 bytes ICMP header, 56 bytes
    // data. The zero at offset 20 is the echo reply type.
    std::vector<unsigned char> pkt(84, 0);
    // Version 4 and a header length of 5 words, so ICMP starts at 5 * 4 = 20.
    pkt[0] = 0x45;
    uint16_t id = 77;
    // The ICMP identifier sits 4 bytes into its header (20 + 4) and equals p.ident below.
    memcpy(&pkt[24], &id, 2);
    // Data byte k holds k from k = 8 on: i = 16 writes 8 at offset 36, i = 63 writes 55 at offset
    // 83.
    for (int i = 16; i < 64; i++) pkt[20 + i] = static_cast<unsigned char>(i - 8);
    IcmpProber p;
    memset(&p, 0, sizeof p);
    p.ident = 77;
    std::string out;
    for (auto _ : state) {
        out.clear();
        p.nreceived = 0;
        benchmark::DoNotOptimize(HandleReply(&p, pkt.data(), pkt.size(), &out));
    }
    wlan_os_install(prev);
}
BENCHMARK(BM_HandleReply);

}  // namespace

BENCHMARK_MAIN();
