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

#include <korval/param_ids.h>

namespace korval::ipm {

// Ties each section and key pair of the INI text to the numeric parameter that takes its value,
// and offers a search in the other direction, from parameter to row. A row supplies both ends of
// one transfer: CopyIpmKeyText looks up its section and key in the parsed text, and StoreIpmValue
// takes an id together with such a text. The slot type is not part of a row, because the prefix of
// the value text decides it. Everything here is constant and built at compile time, so it needs no
// lock and no set-up call.
struct IpmKey {
  // Points to a string literal, as does the key, so a row owns nothing and its pointers stay valid
  // for the whole run.
  const wchar_t* section;
  const wchar_t* key;
  // Has the width of the id that StoreIpmValue takes; the braces of the table reject at compile
  // time a constant that does not fit.
  unsigned short id;
};

// The parameter whose wide-string path names the folder of the IPM file.
inline constexpr unsigned short kIpmAnchorParameter = param::kDeviceFileAnchor;

// A row whose key is absent from the file does no harm: CopyIpmKeyText gives an empty text, which
// has no type prefix, so StoreIpmValue returns PDB_ERR_NO_PARAMETER before it reaches SetParam.
// With the text "T_UINT_A_:75,150,300", the ResolutionList_Platen row leads to a list of three
// unsigned integers in its slot.
inline constexpr IpmKey kIpmKeys[] = {
    {L"DeviceSpec", L"ProductName", param::kProductName},
    {L"DeviceSpec", L"ProductId", param::kProductId},
    {L"DeviceSpec", L"SensorType", param::kSensorType},
    {L"DeviceSpec", L"EnablePlaten", param::kEnablePlaten},
    {L"DeviceSpec", L"EnableFAU", param::kEnableFAU},
    {L"DeviceSpec", L"EnableADF", param::kEnableADF},
    {L"DeviceSpec", L"EnableDuplex", param::kEnableDuplex},
    {L"DeviceSpec", L"EnableIR", param::kEnableIR},
    {L"DeviceSpec", L"Support_SilentMode", param::kSupportSilentMode},
    {L"DeviceSpec", L"Support_EnergySaveMode", param::kSupportEnergySaveMode},
    {L"DeviceSpec", L"Support_EverytimeCalibration", param::kSupportEverytimeCalibration},
    {L"DeviceSpec", L"Support_ManualCalibration", param::kSupportManualCalibration},
    {L"DeviceSpec", L"Support_ScannerTestMode", param::kSupportScannerTestMode},
    {L"DeviceSpec", L"Support_48BPP", param::kSupport48Bpp},
    {L"DeviceSpec", L"ResolutionList_Platen", param::kResolutionListPlaten},
    {L"DeviceSpec", L"Resolution_Preview_Platen", param::kResolutionPreviewPlaten},
    {L"DeviceSpec", L"ScanSize_Platen", param::kScanSizePlaten},
    {L"DeviceSpec", L"ScanMode_Platen", param::kScanModePlaten},
    {L"DeviceSpec", L"ResolutionList_ADF", param::kResolutionListADF},
    {L"DeviceSpec", L"ScanSize_ADF", param::kScanSizeADF},
    {L"DeviceSpec", L"ScanSize_ADF_W", param::kScanSizeADFW},
    {L"DeviceSpec", L"ScanMode_ADF", param::kScanModeADF},
    {L"DeviceSpec", L"ResolutionList_FAU", param::kResolutionListFAU},
    {L"DeviceSpec", L"Resolution_Preview_FAU", param::kResolutionPreviewFAU},
    {L"DeviceSpec", L"PreviewArea_FAU", param::kPreviewAreaFAU},
    {L"DeviceSpec", L"ScanMode_FAU", param::kScanModeFAU},
    {L"ImageProcessingSpec", L"ResolutionMin_TAVIS", param::kResolutionMinTAVIS},
    {L"ImageProcessingSpec", L"ResolutionMax_TAVIS", param::kResolutionMaxTAVIS},
    {L"ImageProcessingSpec", L"ResolutionMax_Descreen", param::kResolutionMaxDescreen},
    {L"ImageProcessingSpec", L"ResolutionMin_ORLEN", param::kResolutionMinORLEN},
    {L"ImageProcessingSpec", L"ResolutionMax_ORLEN", param::kResolutionMaxORLEN},
    {L"ImageProcessingSpec", L"ResolutionMin_SoftORLEN", param::kResolutionMinSoftORLEN},
    {L"ImageProcessingSpec", L"ResolutionMax_SoftORLEN", param::kResolutionMaxSoftORLEN},
    {L"ImageProcessingSpec", L"ResolutionList_Descreen", param::kResolutionListDescreen},
    {L"ImageProcessingSpec", L"ResolutionList_ORLEN", param::kResolutionListORLEN},
    {L"ImageProcessingSpec", L"ProfileName_ICC_Nega", param::kProfileNameICCNega},
    {L"ImageProcessingSpec", L"ProfileName_ICC_Posi", param::kProfileNameICCPosi},
    {L"ImageProcessingSpec", L"ProfileName_ICC_Platen", param::kProfileNameICCPlaten},
    {L"ImageProcessingSpec", L"ProfileName_3DLUT", param::kProfileName3DLUT},
    {L"ImageProcessingSpec", L"ParamName_IP", param::kParamNameIP},
    {L"ImageProcessingSpec", L"ParamName_MC", param::kParamNameMC},
    {L"ImageProcessingSpec", L"ParamName_RACS", param::kParamNameRACS},
    {L"ImageProcessingSpec", L"ParamName_AG", param::kParamNameAG},
    {L"ImageProcessingSpec", L"ParamName_CAPS", param::kParamNameCAPS},
    {L"ImageProcessingSpec", L"ParamName_TDG", param::kParamNameTDG},
    {L"ImageProcessingSpec", L"FullAuto_ADF_AutoSize", param::kFullAutoADFAutoSize},
    {L"DriverInfo", L"ModuleName_USD_STI", param::kModuleNameUSDSTI},
    {L"DriverInfo", L"ModuleName_USD_Combo", param::kModuleNameUSDCombo},
    {L"DriverInfo", L"DeviceKey", param::kDeviceKey},
    {L"InformationSurvey", L"CollectData", param::kCollectData},
    {L"InformationSurvey", L"DeviceID", param::kDeviceID},
    {L"InformationSurvey", L"App_Ardent", param::kAppArdent},
    {L"InformationSurvey", L"App_Bellow", param::kAppBellow},
    {L"InformationSurvey", L"App_Cinder", param::kAppCinder},
    {L"InformationSurvey", L"App_Dorsal", param::kAppDorsal},
    {L"InformationSurvey", L"App_Ember", param::kAppEmber},
    {L"InformationSurvey", L"App_Fallow", param::kAppFallow},
    {L"InformationSurvey", L"App_Gable", param::kAppGable},
    {L"InformationSurvey", L"App_Hollin", param::kAppHollin},
    {L"InformationSurvey", L"App_Isthmus", param::kAppIsthmus},
};

// Taken from the array itself, so it follows the rows: with 8-byte pointers a row is padded to 24
// bytes, and 1440 / 24 gives 60.
inline constexpr std::size_t kIpmKeyCount = sizeof(kIpmKeys) / sizeof(kIpmKeys[0]);
// Stops the build when a row is added or lost without changing this number. It does not notice a
// misspelled key or two exchanged ids.
static_assert(kIpmKeyCount == 60, "a device specification has 60 keys");

// The row whose parameter is `id`, or nullptr.
inline const IpmKey* FindIpmKeyById(unsigned short id) {
  // The rows are not sorted by id, so the search has to be linear. The loop variable must stay a
  // reference: the address of a copy would dangle after the return.
  for (const IpmKey& key : kIpmKeys) {
    // If two rows had the same id, the earlier one would be found and the later one never.
    if (key.id == id) return &key;
  }
  // Reached for ids without a row, kIpmAnchorParameter among them, so a caller must test the
  // result before using it.
  return nullptr;
}

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_KEY_TABLE_H_
