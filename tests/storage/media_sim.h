// A small device for mediamon's tests: device nodes, the kernel's disk and
// mount tables, fdisk's listing, and a shell that mounts, unmounts, touches
// and removes in the fake's file system as the real tools would.
#pragma once

#include <string>

#include "os_fake.h"

struct MediaSim {
    explicit MediaSim(OsFake &fake);

    OsFake &fake;
    // What "fdisk -l" prints; the pipe applies the grep of the command line.
    std::string fdisk_listing;
    bool fdisk_fails = false;
    // The USB stick carries the update marker (seen once mounted at /media/usb).
    bool stick_marker = false;

    void add_node(const std::string &path) { fake.files[path] = ""; }
    void remove_node(const std::string &path) { fake.files.erase(path); }
    void set_diskstats(const std::string &text) { fake.files["/proc/diskstats"] = text; }
    void add_mount(const std::string &dev, const std::string &dir);
    bool is_mounted(const std::string &dir) const;
    bool flag_file() const { return fake.files.count("/var/blue_crest_update_flag") != 0; }

private:
    int run(const std::string &cmd);
    void umount(const std::string &what);
};

// Sample listings and tables.
extern const char kListingUsbStick[];      // sda with one partition sda1
extern const char kListingStickNoTable[];  // sda without a partition table
extern const char kListingSataAndStick[];  // sda (SATA, sda1) then sdb (stick, sdb1)
extern const char kListingSdCard[];        // mmcblk0 with mmcblk0p1
extern const char kDiskstatsUsb[];
extern const char kDiskstatsSd[];
extern const char kDiskstatsNone[];
