// SPDX-License-Identifier: MIT
// The backend's SANE entry points as the dll loader finds them: loaded
// with dlopen and looked up under the backend's prefix.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sane/sane.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Backend {
  decltype(&sane_init) init;
  decltype(&sane_exit) exit;
  decltype(&sane_get_devices) get_devices;
  decltype(&sane_open) open;
  decltype(&sane_close) close;
  decltype(&sane_get_option_descriptor) get_option_descriptor;
  decltype(&sane_control_option) control_option;
  decltype(&sane_get_parameters) get_parameters;
  decltype(&sane_start) start;
  decltype(&sane_read) read;
  decltype(&sane_cancel) cancel;
  decltype(&sane_set_io_mode) set_io_mode;
  decltype(&sane_get_select_fd) get_select_fd;
};

class EntryPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No korval.conf: the example device built in.
    char pattern[] = "/tmp/korval-sane-entry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    config_ = pattern;
    setenv("SANE_CONFIG_DIR", config_.c_str(), 1);
    library_ = dlopen(KORVAL_SANE_BACKEND, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto find = [&](const char* name, auto* slot) {
      *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(library_, name));
      ASSERT_NE(*slot, nullptr) << name;
    };
    find("sane_korval_init", &b_.init);
    find("sane_korval_exit", &b_.exit);
    find("sane_korval_get_devices", &b_.get_devices);
    find("sane_korval_open", &b_.open);
    find("sane_korval_close", &b_.close);
    find("sane_korval_get_option_descriptor", &b_.get_option_descriptor);
    find("sane_korval_control_option", &b_.control_option);
    find("sane_korval_get_parameters", &b_.get_parameters);
    find("sane_korval_start", &b_.start);
    find("sane_korval_read", &b_.read);
    find("sane_korval_cancel", &b_.cancel);
    find("sane_korval_set_io_mode", &b_.set_io_mode);
    find("sane_korval_get_select_fd", &b_.get_select_fd);
    SANE_Int version = 0;
    ASSERT_EQ(b_.init(&version, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(SANE_VERSION_MAJOR(version), SANE_CURRENT_MAJOR);
  }
  void TearDown() override {
    unsetenv("KORVAL_FAULT");  // a test that sets it may end early
    if (library_ != nullptr) {
      if (b_.exit != nullptr && b_.init != nullptr) b_.exit();
      dlclose(library_);
    }
    rmdir(config_.c_str());
  }

  std::string config_;
  void* library_ = nullptr;
  SANE_Handle handle_ = nullptr;
  Backend b_{};
};

TEST_F(EntryPointsTest, ListsOneDeviceAndOpensItOnce) {
  const SANE_Device** devices = nullptr;
  ASSERT_EQ(b_.get_devices(&devices, SANE_TRUE), SANE_STATUS_GOOD);
  ASSERT_NE(devices[0], nullptr);
  EXPECT_STREQ(devices[0]->name, "sim");
  EXPECT_STREQ(devices[0]->vendor, "KORVAL");
  EXPECT_STREQ(devices[0]->model, "DS-1");
  EXPECT_EQ(devices[1], nullptr);

  SANE_Handle handle = nullptr, second = nullptr;
  EXPECT_EQ(b_.open("other", &second), SANE_STATUS_INVAL);
  ASSERT_EQ(b_.open("sim", &handle), SANE_STATUS_GOOD);
  EXPECT_EQ(b_.open("", &second), SANE_STATUS_DEVICE_BUSY) << "the library's databases serve one device";
  const SANE_Option_Descriptor* count = b_.get_option_descriptor(handle, 0);
  ASSERT_NE(count, nullptr);
  SANE_Int options = 0;
  ASSERT_EQ(b_.control_option(handle, 0, SANE_ACTION_GET_VALUE, &options, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(b_.get_option_descriptor(handle, options), nullptr);
  SANE_Int fd = -1;
  EXPECT_EQ(b_.get_select_fd(handle, &fd), SANE_STATUS_INVAL) << "no page is being read";
  // An action number that is no SANE_Action is refused before it is used
  // as one (the entry point takes the caller's integer).
  // (3 is the one such number C++ itself may hold in a SANE_Action; a C
  // caller may pass any, which the backend reads as an integer.)
  for (int number : {3}) {
    SANE_Action action{};
    std::memcpy(&action, &number, sizeof action);
    SANE_Int info = -1;
    EXPECT_EQ(b_.control_option(handle, 0, action, &options, &info), SANE_STATUS_INVAL) << number;
    EXPECT_EQ(info, 0);
  }
  b_.close(handle);
  // Closed: the handle is no longer served, and the device opens again.
  EXPECT_EQ(b_.start(handle), SANE_STATUS_INVAL);
  b_.cancel(handle);
  ASSERT_EQ(b_.open("korval:sim", &handle), SANE_STATUS_GOOD);
  b_.close(handle);
}

TEST_F(EntryPointsTest, EachConfiguredDeviceIsItsOwnAndOneIsOpenAtATime) {
  const std::string conf = config_ + "/korval.conf";
  FILE* out = std::fopen(conf.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "device %s\ndevice %s\nname sheetfed\n", KORVAL_EXAMPLE_DEVICE_IPM, KORVAL_SHEETFED_DEVICE_IPM);
  std::fclose(out);
  b_.exit();
  ASSERT_EQ(b_.init(nullptr, nullptr), SANE_STATUS_GOOD);
  std::remove(conf.c_str());

  const SANE_Device** devices = nullptr;
  ASSERT_EQ(b_.get_devices(&devices, SANE_TRUE), SANE_STATUS_GOOD);
  ASSERT_NE(devices[0], nullptr);
  ASSERT_NE(devices[1], nullptr);
  EXPECT_EQ(devices[2], nullptr);
  EXPECT_STREQ(devices[0]->name, "korval_ds1") << "named after its file";
  EXPECT_STREQ(devices[0]->type, "flatbed scanner");
  EXPECT_STREQ(devices[1]->name, "sheetfed") << "named by the name line";
  EXPECT_STREQ(devices[1]->model, "SF-2");
  EXPECT_STREQ(devices[1]->type, "sheetfed scanner");
  EXPECT_EQ(b_.open("sim", &handle_), SANE_STATUS_INVAL) << "the example is offered only without a device line";

  // Each device shows its own sources; while one is open the other is busy.
  for (const char* name : {"korval:sheetfed", "korval_ds1", "sheetfed"}) {
    SANE_Handle handle = nullptr, other = nullptr;
    ASSERT_EQ(b_.open(name, &handle), SANE_STATUS_GOOD) << name;
    EXPECT_EQ(b_.open(std::strstr(name, "sheetfed") ? "korval_ds1" : "sheetfed", &other), SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(b_.open(name, &other), SANE_STATUS_DEVICE_BUSY) << "the same device twice";
    SANE_Int count = 0;
    ASSERT_EQ(b_.control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    const SANE_Option_Descriptor* source = nullptr;
    for (SANE_Int i = 1; i < count && source == nullptr; ++i) {
      const SANE_Option_Descriptor* option = b_.get_option_descriptor(handle, i);
      if (option->name != nullptr && std::strcmp(option->name, "source") == 0) source = option;
    }
    ASSERT_NE(source, nullptr);
    std::string sources;
    for (int i = 0; source->constraint.string_list[i] != nullptr; ++i) {
      sources += std::string(i ? "," : "") + source->constraint.string_list[i];
    }
    EXPECT_EQ(sources, std::strstr(name, "sheetfed") ? "ADF,ADF Duplex" : "Flatbed,ADF,ADF Duplex,Transparency Adapter");
    b_.close(handle);
  }
}

TEST_F(EntryPointsTest, ExitDuringAScanEndsEverything) {
  SANE_Handle handle = nullptr;
  ASSERT_EQ(b_.open("sim", &handle), SANE_STATUS_GOOD);
  SANE_Word dpi = 300;
  const SANE_Int resolution = 4;
  ASSERT_STREQ(b_.get_option_descriptor(handle, resolution)->name, "resolution");
  ASSERT_EQ(b_.control_option(handle, resolution, SANE_ACTION_SET_VALUE, &dpi, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(b_.start(handle), SANE_STATUS_GOOD);
  SANE_Parameters parameters{};
  ASSERT_EQ(b_.get_parameters(handle, &parameters), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> row(static_cast<std::size_t>(parameters.bytes_per_line));
  SANE_Int length = 0;
  ASSERT_EQ(b_.read(handle, row.data(), static_cast<SANE_Int>(row.size()), &length), SANE_STATUS_GOOD);
  EXPECT_EQ(b_.set_io_mode(handle, SANE_TRUE), SANE_STATUS_GOOD);
  SANE_Int fd = -1;
  EXPECT_EQ(b_.get_select_fd(handle, &fd), SANE_STATUS_GOOD);
  // No close: exit joins the threads and frees the handle (ASan and TSan check).
  b_.exit();
  // A new init serves again (TearDown's exit ends it).
  ASSERT_EQ(b_.init(nullptr, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(b_.open("sim", &handle), SANE_STATUS_GOOD);
}

// The option of `name` on `handle`, or -1.
SANE_Int OptionIndex(const Backend& b, SANE_Handle handle, const char* name) {
  SANE_Int count = 0;
  if (b.control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* option = b.get_option_descriptor(handle, i);
    if (option != nullptr && option->name != nullptr && std::strcmp(option->name, name) == 0) return i;
  }
  return -1;
}

// sane_start and the page read to its end: GOOD, or the status that ended it.
SANE_Status ScanPage(const Backend& b, SANE_Handle handle) {
  SANE_Status status = b.start(handle);
  if (status != SANE_STATUS_GOOD) return status;
  std::vector<SANE_Byte> buffer(65536);
  SANE_Int length = 0;
  while ((status = b.read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length)) == SANE_STATUS_GOOD) {
  }
  return status == SANE_STATUS_EOF ? SANE_STATUS_GOOD : status;
}

// KORVAL_FAULT (or korval.conf's fault lines) is read at sane_init. Pages
// are counted from 1 in each scan (a flatbed sane_start, or a feeder batch
// up to SANE_STATUS_NO_DOCS), and each fault fires once until sane_exit.
TEST_F(EntryPointsTest, AFaultScheduleLastsFromInitToExitAndCountsPagesPerScan) {
  setenv("KORVAL_FAULT", "jam@2", 1);
  b_.exit();
  ASSERT_EQ(b_.init(nullptr, nullptr), SANE_STATUS_GOOD);
  SANE_Handle handle = nullptr;
  auto open_small = [&] {
    ASSERT_EQ(b_.open("sim", &handle), SANE_STATUS_GOOD);
    SANE_Word size = SANE_FIX(10.0);
    for (const char* name : {"br-x", "br-y"}) {
      ASSERT_EQ(b_.control_option(handle, OptionIndex(b_, handle, name), SANE_ACTION_SET_VALUE, &size, nullptr),
                SANE_STATUS_GOOD);
    }
  };
  auto feed = [&](SANE_Word sheets) {
    char adf[] = "ADF";
    ASSERT_EQ(b_.control_option(handle, OptionIndex(b_, handle, "source"), SANE_ACTION_SET_VALUE, adf, nullptr),
              SANE_STATUS_GOOD);
    ASSERT_EQ(b_.control_option(handle, OptionIndex(b_, handle, "page-count"), SANE_ACTION_SET_VALUE, &sheets,
                                nullptr),
              SANE_STATUS_GOOD);
  };
  open_small();
  // Every flatbed scan is page 1 of a scan of its own: jam@2 is not reached.
  for (int scan = 1; scan <= 3; ++scan) EXPECT_EQ(ScanPage(b_, handle), SANE_STATUS_GOOD) << "flatbed scan " << scan;
  // A feeder batch reaches page 2 and jams there, once.
  feed(3);
  EXPECT_EQ(ScanPage(b_, handle), SANE_STATUS_GOOD);
  EXPECT_EQ(ScanPage(b_, handle), SANE_STATUS_JAMMED);
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(ScanPage(b_, handle), SANE_STATUS_GOOD) << "next batch, page " << page;
  EXPECT_EQ(b_.start(handle), SANE_STATUS_NO_DOCS);
  b_.close(handle);

  // A new sane_init reads the schedule afresh.
  b_.exit();
  ASSERT_EQ(b_.init(nullptr, nullptr), SANE_STATUS_GOOD);
  unsetenv("KORVAL_FAULT");
  open_small();
  feed(2);
  EXPECT_EQ(ScanPage(b_, handle), SANE_STATUS_GOOD);
  EXPECT_EQ(ScanPage(b_, handle), SANE_STATUS_JAMMED);
  b_.close(handle);
}

}  // namespace
