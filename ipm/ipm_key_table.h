// SPDX-License-Identifier: MIT
// The keys of a device specification (IPM) file and the parameter slot
// that receives each, in the order in which the loader reads them.
//
// The IDs are not in key order within a section; every row is binding
// (for instance "ResolutionMin_TAVIS" fills 28 and "ResolutionMax_TAVIS"
// 27). IDs 19, 47, 48, 49, 52 and 54 are never filled from the file, and
// 55 holds the path from which the file is located.
//
// Thread rule: constant data.
#ifndef KORVAL_IPM_IPM_KEY_TABLE_H_
#define KORVAL_IPM_IPM_KEY_TABLE_H_

#include <cstddef>

namespace korval::ipm {

struct IpmKey {
  const wchar_t* section;
  const wchar_t* key;
  unsigned short id;
};

// The parameter whose wide-string path names the folder of the IPM file.
inline constexpr unsigned short kIpmAnchorParameter = 55;

inline constexpr IpmKey kIpmKeys[] = {
    {L"DeviceSpec", L"ProductName", 0},
    {L"DeviceSpec", L"ProductId", 1},
    {L"DeviceSpec", L"SensorType", 2},
    {L"DeviceSpec", L"EnablePlaten", 3},
    {L"DeviceSpec", L"EnableFAU", 4},
    {L"DeviceSpec", L"EnableADF", 5},
    {L"DeviceSpec", L"EnableDuplex", 6},
    {L"DeviceSpec", L"EnableIR", 7},
    {L"DeviceSpec", L"Support_SilentMode", 8},
    {L"DeviceSpec", L"Support_EnergySaveMode", 9},
    {L"DeviceSpec", L"Support_EverytimeCalibration", 10},
    {L"DeviceSpec", L"Support_ManualCalibration", 11},
    {L"DeviceSpec", L"Support_ScannerTestMode", 12},
    {L"DeviceSpec", L"Support_48BPP", 13},
    {L"DeviceSpec", L"ResolutionList_Platen", 14},
    {L"DeviceSpec", L"Resolution_Preview_Platen", 15},
    {L"DeviceSpec", L"ScanSize_Platen", 16},
    {L"DeviceSpec", L"ScanMode_Platen", 17},
    {L"DeviceSpec", L"ResolutionList_ADF", 18},
    {L"DeviceSpec", L"ScanSize_ADF", 20},
    {L"DeviceSpec", L"ScanSize_ADF_W", 21},
    {L"DeviceSpec", L"ScanMode_ADF", 22},
    {L"DeviceSpec", L"ResolutionList_FAU", 23},
    {L"DeviceSpec", L"Resolution_Preview_FAU", 24},
    {L"DeviceSpec", L"PreviewArea_FAU", 25},
    {L"DeviceSpec", L"ScanMode_FAU", 26},
    {L"ImageProcessingSpec", L"ResolutionMin_TAVIS", 28},
    {L"ImageProcessingSpec", L"ResolutionMax_TAVIS", 27},
    {L"ImageProcessingSpec", L"ResolutionMax_Descreen", 33},
    {L"ImageProcessingSpec", L"ResolutionMin_ORLEN", 30},
    {L"ImageProcessingSpec", L"ResolutionMax_ORLEN", 29},
    {L"ImageProcessingSpec", L"ResolutionMin_SoftORLEN", 32},
    {L"ImageProcessingSpec", L"ResolutionMax_SoftORLEN", 31},
    {L"ImageProcessingSpec", L"ResolutionList_Descreen", 34},
    {L"ImageProcessingSpec", L"ResolutionList_ORLEN", 35},
    {L"ImageProcessingSpec", L"ProfileName_ICC_Nega", 44},
    {L"ImageProcessingSpec", L"ProfileName_ICC_Posi", 45},
    {L"ImageProcessingSpec", L"ProfileName_ICC_Platen", 43},
    {L"ImageProcessingSpec", L"ProfileName_3DLUT", 41},
    {L"ImageProcessingSpec", L"ParamName_IP", 38},
    {L"ImageProcessingSpec", L"ParamName_MC", 39},
    {L"ImageProcessingSpec", L"ParamName_RACS", 40},
    {L"ImageProcessingSpec", L"ParamName_AG", 36},
    {L"ImageProcessingSpec", L"ParamName_CAPS", 37},
    {L"ImageProcessingSpec", L"ParamName_TDG", 42},
    {L"ImageProcessingSpec", L"FullAuto_ADF_AutoSize", 46},
    {L"DriverInfo", L"ModuleName_USD_STI", 51},
    {L"DriverInfo", L"ModuleName_USD_Combo", 50},
    {L"DriverInfo", L"DeviceKey", 53},
    {L"InformationSurvey", L"CollectData", 56},
    {L"InformationSurvey", L"DeviceID", 57},
    {L"InformationSurvey", L"App_Ardent", 58},
    {L"InformationSurvey", L"App_Bellow", 59},
    {L"InformationSurvey", L"App_Cinder", 60},
    {L"InformationSurvey", L"App_Dorsal", 61},
    {L"InformationSurvey", L"App_Ember", 62},
    {L"InformationSurvey", L"App_Fallow", 63},
    {L"InformationSurvey", L"App_Gable", 64},
    {L"InformationSurvey", L"App_Hollin", 65},
    {L"InformationSurvey", L"App_Isthmus", 66},
};

inline constexpr std::size_t kIpmKeyCount = sizeof(kIpmKeys) / sizeof(kIpmKeys[0]);
static_assert(kIpmKeyCount == 60, "a device specification has 60 keys");

// The row whose parameter is `id`, or nullptr.
inline const IpmKey* FindIpmKeyById(unsigned short id) {
  for (const IpmKey& key : kIpmKeys) {
    if (key.id == id) return &key;
  }
  return nullptr;
}

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_KEY_TABLE_H_
