// SPDX-License-Identifier: MIT
/// @file
/// Names for the parameter slots of g_ParamDB that a device specification
/// (IPM) file fills, and for the slot that tells the loader where the file
/// is. The numbers are fixed; a host uses the names instead of defining the
/// numbers again. Each slot's type comes from the file's value (its type
/// prefix); `korval ipm dump` shows them for a file.
#ifndef KORVAL_PARAM_IDS_H_
#define KORVAL_PARAM_IDS_H_

namespace korval::param {

/// A wide-string path in the folder of the IPM file that
/// ParamDB::SetParametersFromIPM() reads; the host sets it first.
inline constexpr unsigned short kDeviceFileAnchor = 55;
/// The number of slots ParamDB::Initialize() makes.
inline constexpr int kDefaultSlotCount = 145;
/// The first slot above every slot a device specification fills and above
/// kDeviceFileAnchor: a host's own parameters and capabilities can go from
/// here up to the table size.
inline constexpr unsigned short kFirstHostSlot = 67;

/// @name Slots filled from a device specification file ([Section] Key)
/// @{
inline constexpr unsigned short kProductName = 0;  ///< [DeviceSpec] ProductName
inline constexpr unsigned short kProductId = 1;  ///< [DeviceSpec] ProductId
inline constexpr unsigned short kSensorType = 2;  ///< [DeviceSpec] SensorType
inline constexpr unsigned short kEnablePlaten = 3;  ///< [DeviceSpec] EnablePlaten
inline constexpr unsigned short kEnableFAU = 4;  ///< [DeviceSpec] EnableFAU
inline constexpr unsigned short kEnableADF = 5;  ///< [DeviceSpec] EnableADF
inline constexpr unsigned short kEnableDuplex = 6;  ///< [DeviceSpec] EnableDuplex
inline constexpr unsigned short kEnableIR = 7;  ///< [DeviceSpec] EnableIR
inline constexpr unsigned short kSupportSilentMode = 8;  ///< [DeviceSpec] Support_SilentMode
inline constexpr unsigned short kSupportEnergySaveMode = 9;  ///< [DeviceSpec] Support_EnergySaveMode
inline constexpr unsigned short kSupportEverytimeCalibration = 10;  ///< [DeviceSpec] Support_EverytimeCalibration
inline constexpr unsigned short kSupportManualCalibration = 11;  ///< [DeviceSpec] Support_ManualCalibration
inline constexpr unsigned short kSupportScannerTestMode = 12;  ///< [DeviceSpec] Support_ScannerTestMode
inline constexpr unsigned short kSupport48Bpp = 13;  ///< [DeviceSpec] Support_48BPP
inline constexpr unsigned short kResolutionListPlaten = 14;  ///< [DeviceSpec] ResolutionList_Platen
inline constexpr unsigned short kResolutionPreviewPlaten = 15;  ///< [DeviceSpec] Resolution_Preview_Platen
inline constexpr unsigned short kScanSizePlaten = 16;  ///< [DeviceSpec] ScanSize_Platen
inline constexpr unsigned short kScanModePlaten = 17;  ///< [DeviceSpec] ScanMode_Platen
inline constexpr unsigned short kResolutionListADF = 18;  ///< [DeviceSpec] ResolutionList_ADF
inline constexpr unsigned short kScanSizeADF = 20;  ///< [DeviceSpec] ScanSize_ADF
inline constexpr unsigned short kScanSizeADFW = 21;  ///< [DeviceSpec] ScanSize_ADF_W
inline constexpr unsigned short kScanModeADF = 22;  ///< [DeviceSpec] ScanMode_ADF
inline constexpr unsigned short kResolutionListFAU = 23;  ///< [DeviceSpec] ResolutionList_FAU
inline constexpr unsigned short kResolutionPreviewFAU = 24;  ///< [DeviceSpec] Resolution_Preview_FAU
inline constexpr unsigned short kPreviewAreaFAU = 25;  ///< [DeviceSpec] PreviewArea_FAU
inline constexpr unsigned short kScanModeFAU = 26;  ///< [DeviceSpec] ScanMode_FAU
inline constexpr unsigned short kResolutionMaxTAVIS = 27;  ///< [ImageProcessingSpec] ResolutionMax_TAVIS
inline constexpr unsigned short kResolutionMinTAVIS = 28;  ///< [ImageProcessingSpec] ResolutionMin_TAVIS
inline constexpr unsigned short kResolutionMaxORLEN = 29;  ///< [ImageProcessingSpec] ResolutionMax_ORLEN
inline constexpr unsigned short kResolutionMinORLEN = 30;  ///< [ImageProcessingSpec] ResolutionMin_ORLEN
inline constexpr unsigned short kResolutionMaxSoftORLEN = 31;  ///< [ImageProcessingSpec] ResolutionMax_SoftORLEN
inline constexpr unsigned short kResolutionMinSoftORLEN = 32;  ///< [ImageProcessingSpec] ResolutionMin_SoftORLEN
inline constexpr unsigned short kResolutionMaxDescreen = 33;  ///< [ImageProcessingSpec] ResolutionMax_Descreen
inline constexpr unsigned short kResolutionListDescreen = 34;  ///< [ImageProcessingSpec] ResolutionList_Descreen
inline constexpr unsigned short kResolutionListORLEN = 35;  ///< [ImageProcessingSpec] ResolutionList_ORLEN
inline constexpr unsigned short kParamNameAG = 36;  ///< [ImageProcessingSpec] ParamName_AG
inline constexpr unsigned short kParamNameCAPS = 37;  ///< [ImageProcessingSpec] ParamName_CAPS
inline constexpr unsigned short kParamNameIP = 38;  ///< [ImageProcessingSpec] ParamName_IP
inline constexpr unsigned short kParamNameMC = 39;  ///< [ImageProcessingSpec] ParamName_MC
inline constexpr unsigned short kParamNameRACS = 40;  ///< [ImageProcessingSpec] ParamName_RACS
inline constexpr unsigned short kProfileName3DLUT = 41;  ///< [ImageProcessingSpec] ProfileName_3DLUT
inline constexpr unsigned short kParamNameTDG = 42;  ///< [ImageProcessingSpec] ParamName_TDG
inline constexpr unsigned short kProfileNameICCPlaten = 43;  ///< [ImageProcessingSpec] ProfileName_ICC_Platen
inline constexpr unsigned short kProfileNameICCNega = 44;  ///< [ImageProcessingSpec] ProfileName_ICC_Nega
inline constexpr unsigned short kProfileNameICCPosi = 45;  ///< [ImageProcessingSpec] ProfileName_ICC_Posi
inline constexpr unsigned short kFullAutoADFAutoSize = 46;  ///< [ImageProcessingSpec] FullAuto_ADF_AutoSize
inline constexpr unsigned short kModuleNameUSDCombo = 50;  ///< [DriverInfo] ModuleName_USD_Combo
inline constexpr unsigned short kModuleNameUSDSTI = 51;  ///< [DriverInfo] ModuleName_USD_STI
inline constexpr unsigned short kDeviceKey = 53;  ///< [DriverInfo] DeviceKey
inline constexpr unsigned short kCollectData = 56;  ///< [InformationSurvey] CollectData
inline constexpr unsigned short kDeviceID = 57;  ///< [InformationSurvey] DeviceID
inline constexpr unsigned short kAppArdent = 58;  ///< [InformationSurvey] App_Ardent
inline constexpr unsigned short kAppBellow = 59;  ///< [InformationSurvey] App_Bellow
inline constexpr unsigned short kAppCinder = 60;  ///< [InformationSurvey] App_Cinder
inline constexpr unsigned short kAppDorsal = 61;  ///< [InformationSurvey] App_Dorsal
inline constexpr unsigned short kAppEmber = 62;  ///< [InformationSurvey] App_Ember
inline constexpr unsigned short kAppFallow = 63;  ///< [InformationSurvey] App_Fallow
inline constexpr unsigned short kAppGable = 64;  ///< [InformationSurvey] App_Gable
inline constexpr unsigned short kAppHollin = 65;  ///< [InformationSurvey] App_Hollin
inline constexpr unsigned short kAppIsthmus = 66;  ///< [InformationSurvey] App_Isthmus
/// @}

}  // namespace korval::param

#endif  // KORVAL_PARAM_IDS_H_
