// quenlor's option parser and peak-file namer over arbitrary argument
// vectors: the input split at NUL bytes.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "quenlor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args = {"quenlor"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == '\0') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    if (!cur.empty())
        args.push_back(cur);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    fz::output err;
    const int status = getopts(static_cast<int>(args.size()), argv.data(), err.f);
    const std::string e = err.str();
    if (status != 0) {
        fz::check(status == 1 && !e.empty() && e.back() == '\n', "option error message");
        return 0;
    }
    fz::check(e.empty(), "no message on success");
    std::string peak;
    dopkfile(filename.c_str(), peak);
    // Always "t" and a suffix of the base name, in the current directory.
    fz::check(peak.size() >= 2 && peak[0] == 't' && peak[1] == '.', "peak name begins with t.");
    fz::check(peak.find('/') == std::string::npos, "peak name has no directory");
    // The base name: trailing slashes dropped, then what follows the last slash.
    std::string b = filename;
    while (!b.empty() && b.back() == '/')
        b.pop_back();
    b = b.substr(b.rfind('/') == std::string::npos ? 0 : b.rfind('/') + 1);
    const std::string tail = peak.substr(1);
    fz::check(b.size() >= tail.size() - 1, "peak name comes from the base name");
    fz::check(b.find('.') == std::string::npos ? tail == "." + b : b.compare(b.size() - tail.size(), tail.size(), tail) == 0,
              "peak name is the base name from its first dot");
    return 0;
}
