// A GoogleTest fixture that gives each test a fresh scratch directory in
// which it writes its inputs and runs programs.
#ifndef QUENLOR_SCRATCH_TEST_H
#define QUENLOR_SCRATCH_TEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "testsupport.h"

namespace ts {

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { dir = scratch_dir(); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Runs program `bin` with shell-syntax arguments in the scratch directory.
    result run_in(const std::string& bin, const std::string& args, sink where = sink::capture)
    {
        return run(dir, quote(bin) + " " + args, where);
    }
    void put(const std::string& name, const std::string& bytes) { write_file(dir + "/" + name, bytes); }
    std::string get(const std::string& name) { return read_file(dir + "/" + name); }
    bool has(const std::string& name) { return exists(dir + "/" + name); }

    std::string dir;
};

} // namespace ts

#endif
