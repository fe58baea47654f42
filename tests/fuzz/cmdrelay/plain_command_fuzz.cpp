// Relay command texts through the test of which lines run without a shell.
// Only the split is fuzzed; nothing is run.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "plain_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // the relay's text ends at its NUL
    std::vector<std::string> words;
    if (!plain_command_split(text.c_str(), &words)) return 0;
    if (words.empty() || words[0].find('=') != std::string::npos ||
        plain_command_shell_word(words[0].c_str()))
        __builtin_trap();
    std::string joined;
    for (const std::string &w : words) {
        if (w.empty() || w.find_first_of(" \t") != std::string::npos) __builtin_trap();
        joined += joined.empty() ? "" : " ";
        joined += w;
    }
    // The words are the text's, in order, blanks aside.
    std::string squeezed;
    for (size_t i = 0; i < text.size();) {
        size_t j = text.find_first_of(" \t", i);
        if (j == std::string::npos) j = text.size();
        if (j > i) squeezed += (squeezed.empty() ? "" : " ") + text.substr(i, j - i);
        i = j + 1;
    }
    if (squeezed != joined) __builtin_trap();
    return 0;
}
