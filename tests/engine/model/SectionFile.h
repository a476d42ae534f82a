/*
 * A gtest fixture that gives each test its own temporary file. Tests write one GUID_RS_NODE_TREE
 * section with WriteSection or WriteBytes, then read it back with ReadSection or Payload. Each
 * call opens and closes its own CRSDataEx, so the file is complete on disk before any read. The
 * file is deleted after the test.
 */
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSException.h"
#include "engine/state/RSGuid.h"

// Tests of scan-state payloads: one scan-state file with one section, written through the
// real block-coded writer and read back through the real reader.
class SectionFileTest : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    // mkstemp only reserves a unique name. Its descriptor is closed at once because the writer and
    // reader open the file by path.
    void SetUp() override {
        char name[] = "/tmp/opr-runs-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = name;
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    void WriteSection(const std::function<void(IRSData&)>& write) {
        CRSDataEx writer(CRSData::kModeWrite);
        ASSERT_TRUE(writer.Open(m_path.c_str(), true));
        // The version is set before the section begins.
        ASSERT_TRUE(writer.SetVersion(2));
        writer.BeginSection(GUID_RS_NODE_TREE);
        write(writer);
        writer.EndSection();
        writer.Close();
    }

    // An empty payload skips the Write call, so the section is written with no bytes.
    void WriteBytes(const Bytes& bytes) {
        WriteSection([&](IRSData& s) {
            if (!bytes.empty()) s.Write(bytes.data(), bytes.size());
        });
    }

    void ReadSection(const std::function<void(IRSData&)>& read) {
        CRSDataEx reader(CRSData::kModeRead);
        ASSERT_TRUE(reader.Open(m_path.c_str(), false));
        reader.BeginSection(GUID_RS_NODE_TREE);
        read(reader);
        reader.EndSection();
        reader.Close();
    }

    // The section's payload, read back byte by byte.
    Bytes Payload(size_t size) {
        // The whole payload is read in one call into a buffer of the size the caller expects.
        Bytes out(size);
        ReadSection([&](IRSData& s) { s.Read(out.data(), size); });
        return out;
    }

    // Answers true when reading one more byte throws IRSException, which shows the section is
    // exhausted. Any other exception propagates, and a successful read consumes that byte.
    static bool NextReadFails(IRSData& s) {
        uint8_t b;
        try {
            s.Read(&b, 1);
        } catch (const IRSException&) {
            return true;
        }
        return false;
    }

    std::string m_path;
};
