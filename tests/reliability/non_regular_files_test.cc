// SPDX-License-Identifier: MIT
// Loads of files that are no regular files: a FIFO without a writer, a
// bound socket, a character device and a folder at the path of a core
// image or a device specification. Each load must return at once with its
// own code and change nothing; a FIFO must not hold the caller in open(2)
// waiting for a writer that never comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "support/temp_dir.h"

namespace korval::testing {
namespace {

enum class Kind { kFifo, kSocket, kDevice, kFolder };

struct Special {
  const char* name;
  Kind kind;
};

const Special kSpecials[] = {
    {"Fifo", Kind::kFifo},
    {"Socket", Kind::kSocket},
    {"CharacterDevice", Kind::kDevice},
    {"Folder", Kind::kFolder},
};

// Makes the special file at `path`; a socket stays bound while `*socket_fd`
// is open. A character device is a copy of /dev/null, or a link to it for a
// process that may not make device nodes (opening follows the link).
::testing::AssertionResult MakeSpecial(Kind kind, const std::string& path, int* socket_fd) {
  switch (kind) {
    case Kind::kFifo:
      if (::mkfifo(path.c_str(), 0666) == 0) return ::testing::AssertionSuccess();
      break;
    case Kind::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return ::testing::AssertionFailure() << "socket path too long";
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      *socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (*socket_fd >= 0 && ::bind(*socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(*socket_fd, 1) == 0) {
        return ::testing::AssertionSuccess();
      }
      break;
    }
    case Kind::kDevice:
      if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 || ::symlink("/dev/null", path.c_str()) == 0) {
        return ::testing::AssertionSuccess();
      }
      break;
    case Kind::kFolder:
      if (::mkdir(path.c_str(), 0755) == 0) return ::testing::AssertionSuccess();
      break;
  }
  return ::testing::AssertionFailure() << "cannot make " << path << ": " << std::strerror(errno);
}

const CORE_IMAGE_PROPERTY kGrey{300, 300, 10, 5, 0, 0, 1, 8};

// What a loader's world looks like before the load; `unchanged` checks it
// afterwards.
struct LoaderWorld {
  CoreImageData core;
  std::unique_ptr<ImageDB> db = std::make_unique<ImageDB>();
  ParamDB params;
};

void CompleteCoreImage(CoreImageData& image) {
  ASSERT_EQ(image.SetCoreImageProperty(kGrey), 0u);
  std::vector<unsigned char> data(50, 0x5A);
  ASSERT_EQ(image.WriteBuffer(data.data(), 0, 50), 0u);
}

void ExpectCoreImageUnchanged(CoreImageData& image) {
  CORE_IMAGE_PROPERTY property{};
  image.GetCoreImageProperty(&property);
  EXPECT_EQ(std::memcmp(&property, &kGrey, sizeof property), 0);
  EXPECT_EQ(image.CheckBuffer(), 0);
  std::vector<unsigned char> data(50);
  ASSERT_EQ(image.ReadBuffer(data.data(), 0, 50), 0u);
  EXPECT_EQ(data, std::vector<unsigned char>(50, 0x5A));
}

struct Loader {
  const char* name;
  KULONG refusal;
  std::function<void(LoaderWorld&, const std::string& folder)> prepare;
  // Loads the file `name` in `folder`.
  std::function<KULONG(LoaderWorld&, const std::string& folder, const std::string& name)> load;
  std::function<void(LoaderWorld&)> unchanged;
};

const Loader kLoaders[] = {
    {"CoreImageLoad", IDB_ERR_CORE_LOAD, [](LoaderWorld& w, const std::string&) { CompleteCoreImage(w.core); },
     [](LoaderWorld& w, const std::string& folder, const std::string& name) {
       return w.core.Load(Wide(folder + "/" + name).c_str());
     },
     [](LoaderWorld& w) { ExpectCoreImageUnchanged(w.core); }},
    {"LoadCoreImageData", IDB_ERR_CORE_LOAD,
     [](LoaderWorld& w, const std::string&) {
       ASSERT_EQ(w.db->Initialize(), 0u);
       ASSERT_EQ(w.db->SetCoreImageProperty(kGrey), 0u);
       std::vector<unsigned char> data(50, 0x5A);
       ASSERT_EQ(w.db->WriteCoreImageBuffer(data.data(), 0, 50), 0u);
     },
     [](LoaderWorld& w, const std::string& folder, const std::string& name) {
       return w.db->LoadCoreImageData(Wide(folder + "/" + name).c_str());
     },
     [](LoaderWorld& w) {
       EXPECT_EQ(w.db->GetErrorMessage(), 0u);  // a load's failures are returned only
       CORE_IMAGE_PROPERTY property{};
       ASSERT_EQ(w.db->GetCoreImageProperty(&property), 0u);
       EXPECT_EQ(std::memcmp(&property, &kGrey, sizeof property), 0);
       EXPECT_EQ(w.db->CheckCoreImageBuffer(), 0);
     }},
    {"SetParametersFromIPM", PDB_ERR_IPM_FILE,
     [](LoaderWorld& w, const std::string& folder) {
       ASSERT_EQ(w.params.Initialize(), 0u);
       std::wstring anchor = Wide(folder + "/driver.so");
       ASSERT_EQ(w.params.SetParam(55, anchor.c_str(), static_cast<int>(anchor.size() + 1)), 0u);
     },
     [](LoaderWorld& w, const std::string&, const std::string& name) {
       return w.params.SetParametersFromIPM(Wide(name).c_str());
     },
     [](LoaderWorld& w) {
       for (unsigned short id = 0; id < 145; ++id) {
         if (id != 55) {
           EXPECT_EQ(w.params.GetType(id), PDB_NONE) << "parameter " << id;
         }
       }
     }},
};

class SpecialFileLoadTest : public ::testing::TestWithParam<std::tuple<Loader, Special>> {
 protected:
  ~SpecialFileLoadTest() override {
    if (socket_fd_ >= 0) ::close(socket_fd_);
  }

  TempDir dir_;
  int socket_fd_ = -1;
};

TEST_P(SpecialFileLoadTest, RefusedAtOnceAndNothingChanges) {
  const Loader& loader = std::get<0>(GetParam());
  const Special& special = std::get<1>(GetParam());
  const std::string name = "special";
  const std::string path = dir_.File(name);
  ASSERT_TRUE(MakeSpecial(special.kind, path, &socket_fd_));
  LoaderWorld world;
  loader.prepare(world, dir_.path());
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  std::future<KULONG> result =
      std::async(std::launch::async, [&] { return loader.load(world, dir_.path(), name); });
  // A load that waits for a writer is released here so that the test ends:
  // a second opener of the FIFO that reads and writes lets the first one's
  // open return, and closing it ends the data.
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the load was still waiting after 5 s";
    if (special.kind == Kind::kFifo) {
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  EXPECT_EQ(result.get(), loader.refusal);
  loader.unchanged(world);

  // The special file itself is left as it was.
  struct stat info;
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  switch (special.kind) {
    case Kind::kFifo:
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
      break;
    case Kind::kSocket:
      EXPECT_TRUE(S_ISSOCK(info.st_mode));
      break;
    case Kind::kDevice:
      EXPECT_TRUE(S_ISCHR(info.st_mode) || S_ISLNK(info.st_mode));
      break;
    case Kind::kFolder:
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      break;
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Loads, SpecialFileLoadTest,
                         ::testing::Combine(::testing::ValuesIn(kLoaders), ::testing::ValuesIn(kSpecials)),
                         [](const ::testing::TestParamInfo<std::tuple<Loader, Special>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace korval::testing
