// A small device for mediamon's tests: device nodes, the kernel's disk and
// mount tables (/proc/partitions, /sys/block, /proc/diskstats, /proc/mounts),
// and a shell that mounts, unmounts, touches and removes in the fake's file
// system as the real tools would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "media_os.h"
#include "os_fake.h"

// The kernel's disks: /proc/partitions and the whole disks of /sys/block.
struct Disks {
    std::string partitions;
    std::vector<std::string> whole;
};

// Installs itself as mediamon's seam too (where the kernel places each disk)
// for its lifetime.
struct MediaSim : MediaOs {
    explicit MediaSim(OsFake &fake);
    ~MediaSim() override;
    MediaSim(const MediaSim &) = delete;
    MediaSim &operator=(const MediaSim &) = delete;

    OsFake &fake;
    // The disks the kernel knows; none at first.
    void set_disks(const Disks &d);
    // /proc/partitions cannot be read.
    void disks_unreadable() { fake.unreadable.insert("/proc/partitions"); }
    // The USB stick carries the update marker (seen once mounted at /media/usb).
    bool stick_marker = false;
    // /sys/block/NAME resolved, by NAME ("sda"); unlisted disks cannot be resolved.
    std::map<std::string, std::string> sysfs;

    // A disk as the kernel places it: on the SATA controller or behind USB.
    void sata_disk(const std::string &name);
    void usb_disk(const std::string &name);

    void add_node(const std::string &path) { fake.files[path] = ""; }
    void remove_node(const std::string &path) { fake.files.erase(path); }
    void set_diskstats(const std::string &text) { fake.files["/proc/diskstats"] = text; }
    void add_mount(const std::string &dev, const std::string &dir);
    bool is_mounted(const std::string &dir) const;
    bool flag_file() const { return fake.files.count("/var/blue_crest_update_flag") != 0; }

    // Another program unmounts a device or mount point.
    void umount(const std::string &what);

    int real_path(const char *path, std::string *out) override;
    // As poll on /proc/self/mounts: 1 when the table differs from what it was
    // at the last call (or on the first call, or while unwatchable).
    int mounts_changed() override;
    bool mounts_unwatchable = false;

private:
    MediaOs *prev_;
    bool mounts_seen_ = false;
    std::string mounts_last_;
    int run(const std::string &cmd);
};

// Sample tables.
extern const Disks kNoDisks;
extern const Disks kUsbStick;        // sda with one partition sda1
extern const Disks kStickNoTable;    // sda without a partition table
extern const Disks kSataAndStick;    // sda (SATA, sda1) then sdb (stick, sdb1)
extern const Disks kSdCard;          // mmcblk0 with mmcblk0p1
extern const Disks kStickAndSdCard;  // sda, sda1, mmcblk0, mmcblk0p1
extern const char kDiskstatsUsb[];
extern const char kDiskstatsSd[];
extern const char kDiskstatsNone[];
