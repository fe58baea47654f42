/*
 * Simulates disks, mounts and a shell for the storage tests by editing the file and directory maps
 * of an OsFake. Tests describe the hardware through set_disks and the sysfs places; the code under
 * test then reads the tables and issues shell commands, which arrive in run. run turns mount and
 * umount into edits of /proc/mounts, so the next read sees their result. The marker file on the
 * stick follows the mount of /media/usb. The object installs itself as the media hook while it
 * lives and puts the previous one back at the end.
 */
#include "media_sim.h"

#include <sstream>
#include <vector>

// As the kernel writes /proc/partitions: a header, a blank line, then every
// disk followed by its partitions.
const char kPartitionsHeader[] = "major minor  #blocks  name\n\n";

// Each value pairs the text of the partition table with the whole-disk names for /sys/block.
// Change both together, since the text alone does not tell a disk from a partition.
const Disks kNoDisks = {kPartitionsHeader, {}};
const Disks kUsbStick = {std::string(kPartitionsHeader) +
                             "   8        0    7831552 sda\n"
                             "   8        1    7830528 sda1\n",
                         {"sda"}};
const Disks kStickNoTable = {std::string(kPartitionsHeader) + "   8        0    7831552 sda\n", {"sda"}};
// Nothing here marks sda as SATA. That takes a call of sata_disk; without it the order of the
// lines decides.
const Disks kSataAndStick = {std::string(kPartitionsHeader) +
                                 "   8        0  488386584 sda\n"
                                 "   8        1  488385560 sda1\n"
                                 "   8       16    7831552 sdb\n"
                                 "   8       17    7830528 sdb1\n",
                             {"sda", "sdb"}};
const Disks kSdCard = {std::string(kPartitionsHeader) +
                           " 179        0   31166976 mmcblk0\n"
                           " 179        1   31162880 mmcblk0p1\n",
                       {"mmcblk0"}};
const Disks kStickAndSdCard = {std::string(kPartitionsHeader) +
                                   "   8        0    7831552 sda\n"
                                   "   8        1    7830528 sda1\n"
                                   " 179        0   31166976 mmcblk0\n"
                                   " 179        1   31162880 mmcblk0p1\n",
                               {"sda", "mmcblk0"}};

const char kDiskstatsUsb[] =
    "   1       0 ram0 0 0 0 0 0 0 0 0 0 0 0\n"
    "   8       0 sda 120 0 4096 30 0 0 0 0 0 40 30\n"
    "   8       1 sda1 100 0 3900 25 0 0 0 0 0 35 25\n";
const char kDiskstatsSd[] =
    "   1       0 ram0 0 0 0 0 0 0 0 0 0 0 0\n"
    " 179       0 mmcblk0 80 0 2048 20 0 0 0 0 0 30 20\n"
    " 179       1 mmcblk0p1 60 0 1900 15 0 0 0 0 0 25 15\n";
// Not empty: it keeps a line that contains neither "sd" nor "mmcblk0", so a search has text to
// read and still finds nothing.
const char kDiskstatsNone[] = "   1       0 ram0 0 0 0 0 0 0 0 0 0 0 0\n";

namespace {

const char kMarker[] = "/media/usb/blue_crest_update.ini";

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

}  // namespace

// The handler captures this, so the simulator has to exist for as long as the fake runs commands.
MediaSim::MediaSim(OsFake &f) : fake(f), prev_(media_os_install(this)) {
    fake.files["/proc/mounts"] = "proc /proc proc rw,nosuid 0 0\n";
    set_diskstats(kDiskstatsNone);
    fake.shell_handler = [this](const std::string &cmd) { return run(cmd); };
    set_disks(kNoDisks);
}

void MediaSim::set_disks(const Disks &d) {
    fake.files["/proc/partitions"] = d.partitions;
    std::vector<std::string> &dir = fake.dirs["/sys/block"];
    // Replaces the earlier listing. The dot entries are included as in a real directory, so a
    // reader has to skip them. Places set in sysfs are not touched.
    dir = {".", ".."};
    dir.insert(dir.end(), d.whole.begin(), d.whole.end());
}

MediaSim::~MediaSim() { media_os_install(prev_); }

void MediaSim::sata_disk(const std::string &name) {
    sysfs[name] = "/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/" + name;
}

void MediaSim::usb_disk(const std::string &name) {
    sysfs[name] = "/sys/devices/pci0000:00/0000:00:03.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/" + name;
}

// "/sys/block/sda" is looked up as "sda". A disk without an entry gives -1 and leaves *out alone,
// which is how a test leaves a place unknown.
int MediaSim::real_path(const char *path, std::string *out) {
    const std::string prefix = "/sys/block/";
    std::string p = path;
    auto it = p.compare(0, prefix.size(), prefix) == 0 ? sysfs.find(p.substr(prefix.size())) : sysfs.end();
    if (it == sysfs.end()) return -1;
    *out = it->second;
    return 0;
}

// Compares the text with that of the previous call, so a mount undone before the next call goes
// unnoticed. The text is taken from the map directly, and marking the file unreadable has no
// influence.
int MediaSim::mounts_changed() {
    const std::string &now = fake.files["/proc/mounts"];
    bool changed = !mounts_seen_ || now != mounts_last_ || mounts_unwatchable;
    mounts_seen_ = true;
    mounts_last_ = now;
    return changed ? 1 : 0;
}

void MediaSim::add_mount(const std::string &dev, const std::string &dir) {
    fake.files["/proc/mounts"] += dev + " " + dir + " vfat rw,relatime 0 0\n";
    // stick_marker is read at the moment of mounting; setting it later does not create the file.
    if (dir == "/media/usb" && stick_marker) fake.files[kMarker] = "";
}

bool MediaSim::is_mounted(const std::string &dir) const {
    std::istringstream in(fake.files.at("/proc/mounts"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words(line);
        // Compares the whole second word, so /media/usb2 does not count as /media/usb here, unlike
        // in the substring search.
        if (w.size() > 1 && w[1] == dir) return true;
    }
    return false;
}

// Accepts a device or a directory, as the command does, and drops every line that matches. Without
// a match the table keeps its lines.
void MediaSim::umount(const std::string &what) {
    std::istringstream in(fake.files["/proc/mounts"]);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words(line);
        if (w.size() > 1 && (w[0] == what || w[1] == what)) {
            if (w[1] == "/media/usb") fake.files.erase(kMarker);
            continue;
        }
        kept += line + "\n";
    }
    fake.files["/proc/mounts"] = kept;
}

int MediaSim::run(const std::string &cmd) {
    std::vector<std::string> w = words(cmd);
    if (w.empty()) return 0;
    // "mount -t auto -o OPTIONS DEVICE DIR" splits into 7 words, with the device at 5 and the
    // directory at 6. A device without an entry in the fake's files is not mounted.
    if (w[0] == "mount" && w.size() == 7 && fake.files.count(w[5])) {
        add_mount(w[5], w[6]);
    } else if (w[0] == "umount" && w.size() == 2) {
        umount(w[1]);
    } else if (w[0] == "touch" && w.size() == 2) {
        fake.files[w[1]] = "";
    } else if (w[0] == "rm" && w.size() == 3) {
        fake.files.erase(w[2]);
    }
    // Also returned for a mount that did nothing and for commands without effect here, such as
    // mkdir, sync and reboot. Whether a mount worked shows only in the mount table.
    return 0;
}
