// A small editor for text files of name<separator>value lines (the hostapd
// configuration). The values of "wpa_passphrase" and "wpa_psk" never appear in a message.
#pragma once

// Appends name, separator and value as one line. 1, or 0 when name or value
// is null or the file cannot be opened.
int add_new_value(const char *path, const char *name, const char *value, const char *sep);
// Replaces every line whose name part equals name; appends the pair when none
// does or the file is missing. 0 on failure, 1 when appended, else the number
// of lines replaced.
int set_value_by_name(const char *path, const char *name, const char *value, const char *sep);
