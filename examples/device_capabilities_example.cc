// SPDX-License-Identifier: MIT
// A driver loading a scanner model's device specification (IPM file) into
// g_ParamDB and answering the user interface's capability queries from it:
// which resolutions the platen offers, which one is selected, and whether
// a requested one is accepted.
//
//   device_capabilities_example DEVICE.ipm
#include <korval/korval.h>

#include <cstdio>
#include <string>

namespace {

// The slots the device specification fills have names in
// <korval/param_ids.h>: korval::param::kProductName (a wide string),
// kResolutionListPlaten (unsigned ints, dpi) and kDeviceFileAnchor (a path
// in the folder of the IPM file). A capability of this driver's own goes
// into a slot above them.
constexpr unsigned short kResolutionCapability = korval::param::kFirstHostSlot;

std::wstring WidenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

int Fail(const char* what, KULONG code) {
  const korval::ResultCodeInfo* info = korval::FindResultCode(code);
  std::fprintf(stderr, "%s: 0x%X %s\n", what, code, info != nullptr ? info->meaning : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: device_capabilities_example DEVICE.ipm\n");
    return 2;
  }
  std::string path = argv[1];
  std::size_t cut = path.find_last_of('/');
  std::wstring name = WidenAscii(cut == std::string::npos ? path : path.substr(cut + 1));

  KULONG rc = g_ParamDB.Initialize();
  if (rc != 0) return Fail("Initialize", rc);
  // The loader reads the named file from the folder of the anchor path.
  std::wstring anchor = WidenAscii(path);
  rc = g_ParamDB.SetParam(korval::param::kDeviceFileAnchor, anchor.c_str(), static_cast<int>(anchor.size() + 1));
  if (rc != 0) return Fail("SetParam(anchor)", rc);
  rc = g_ParamDB.SetParametersFromIPM(name.c_str());
  if (rc != 0 && rc != PDB_ERR_COPY) return Fail("SetParametersFromIPM", rc);  // PDB_ERR_COPY: some keys skipped

  wchar_t product[128] = {};
  int length = 0;
  rc = g_ParamDB.GetParam(korval::param::kProductName, product, 128, &length);
  if (rc != 0) return Fail("GetParam(product)", rc);
  unsigned int resolutions[32] = {};
  int count = 0;
  rc = g_ParamDB.GetParam(korval::param::kResolutionListPlaten, resolutions, 32, &count);
  if (rc != 0) return Fail("GetParam(resolutions)", rc);

  // The capability: an enumeration of the platen resolutions, 300 dpi
  // selected when offered.
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    if (resolutions[i] == 300) selected = i;
  }
  rc = g_ParamDB.SetCapabilityEnumeration(kResolutionCapability, selected, true, resolutions, count, selected,
                                          resolutions, count);
  if (rc != 0) return Fail("SetCapabilityEnumeration", rc);

  // The queries.
  unsigned int offered[32] = {}, defaults[32] = {};
  int current_index = 0, offered_count = 0, default_index = 0, default_count = 0;
  rc = g_ParamDB.GetCapabilityEnumeration(kResolutionCapability, &current_index, true, offered, 32, &offered_count,
                                          &default_index, defaults, 32, &default_count);
  if (rc != 0) return Fail("GetCapabilityEnumeration", rc);
  std::printf("%ls offers", product);
  for (int i = 0; i < offered_count; ++i) std::printf(" %u", offered[i]);
  std::printf(" dpi; selected %u\n", offered[current_index]);

  // Selecting a value the device offers works; another one is refused and
  // changes nothing.
  const unsigned int highest = offered[offered_count - 1];
  rc = g_ParamDB.SetCurrentCapability(kResolutionCapability, highest);
  if (rc != 0) return Fail("SetCurrentCapability(offered)", rc);
  std::printf("%u dpi: selected\n", highest);
  rc = g_ParamDB.SetCurrentCapability(kResolutionCapability, 123u);
  unsigned int current = 0;
  g_ParamDB.GetCurrentCapability(kResolutionCapability, &current, 0, nullptr);
  std::printf("123 dpi: %s; still %u dpi\n", rc == PDB_ERR_OUT_OF_RANGE ? "refused" : "accepted?", current);
  return rc == PDB_ERR_OUT_OF_RANGE && current == offered[offered_count - 1] ? 0 : 1;
}
