// A small device for mediamon's tests: device nodes, the kernel's disk and
// mount tables, fdisk's listing, and a shell that mounts, unmounts, touches
// and removes in the fake's file system as the real tools would.
#pragma once

#include <map>
#include <string>

#include "media_os.h"
#include "os_fake.h"

// Installs itself as mediamon's seam too (where the kernel places each disk)
// for its lifetime.
struct MediaSim : MediaOs {
    explicit MediaSim(OsFake &fake);
    ~MediaSim() override;
    MediaSim(const MediaSim &) = delete;
    MediaSim &operator=(const MediaSim &) = delete;

    OsFake &fake;
    // What "fdisk -l" prints; the pipe applies the grep of the command line.
    std::string fdisk_listing;
    bool fdisk_fails = false;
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

    int real_path(const char *path, std::string *out) override;

private:
    MediaOs *prev_;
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
