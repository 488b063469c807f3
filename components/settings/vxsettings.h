// The process-wide settings of the component set and the registration of its
// optional plug-in libraries.
//
// One instance holds the values (the master, reached through VXGlobalSettings);
// every further instance is a proxy that forwards each operation to it.
#ifndef VXSETTINGS_H
#define VXSETTINGS_H

#include <cstdint>
#include <mutex>
#include <string>

#include "system_info.h"
#include "vxtypes.h"

enum TVXRotateAntiAlias : uint8_t { vxrFast, vxrBilinear, vxrBicubic };
enum TVXMsgLanguage : uint8_t { msSystem, msEnglish };
// Shapes of layer boxes; the ellipse, rectangle and rounded rectangle are drawn
// directly, the others from outlines.
enum TVXLayerShape : uint8_t {
  vxsEllipse,
  vxsRectangle,
  vxsRoundRect,
  vxsTriangle,
  vxsDiamond,
  vxsStar
};
enum TVXMeasureUnit : uint8_t { vxuPixels, vxuInches, vxuCentimeters };
enum TVXDpiScaling : uint8_t { vxdsEnabled, vxdsDisabled };
// How a view draws its background (the views' BackgroundStyle).
enum TVXBackgroundStyle : uint8_t {
  vxbsSolid,
  vxbsHorizontal,
  vxbsVertical,
  vxbsFDiagonal,
  vxbsBDiagonal,
  vxbsCross,
  vxbsDiagCross,
  vxbsChessboard,
  vxbsDiagonals,
  vxbsCropped,
  vxbsCropShadow,
  vxbsGradient,
  vxbsSoftShadow,
  vxbsPhotoLike,
  vxbsBlurredImage,
  vxbsPaper,
  vxbsMetal,
};
enum TVXHistogramScale : uint8_t { vxhsLinearClipped, vxhsLinear, vxhsLogarithmic };
// What layers leave out while they are drawn fast; LayerFastDrawingEffects
// holds one bit per item (bit = 1 << item).
enum TVXLayerFastDrawingEffects : uint8_t {
  vxleNoAntiAlias,
  vxleNoImageFilters,
  vxleNoFeathering,
  vxleNoMasks,
  vxleNoRotationFilter,
  vxleNoSoftShadows,
  vxleNoTextSmoothing,
  vxleNoUpdateWhileSizing,
  vxleCachingScaleLarge,
};

class TVXVersion {
 public:
  std::string VersionStr() const { return "14.0.1"; }
  std::string DateStr() const;   // 16 April 2025 in the user's short date format
  std::string VXLibVersionStr() const { return "8.1.5.0"; }
};

// Published values with their initial values; the master instance owns one set.
struct TVXSettingsValues {
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  TResampleFilter DefaultPreviewsZoomFilter = rfFastLinear;
  TVXRotateAntiAlias DefaultRotateAntiAlias = vxrFast;
  int DefaultDpiX = 300;
  int DefaultDpiY = 300;
  bool AutoAdjustDPI = false;
  bool AutoSetBitDepth = false;
  bool AutoOptimizeOnSave = false;
  bool UseEXIFDateTime = false;
  int ThumbnailSize = 250;
  int DefaultAlphaThreshold = 225;
  bool EnableCMS = false;
  bool ApplyColorProfileOnRendering = true;
  std::string WICFileTypes;
  TVXMsgLanguage MsgLanguage = msSystem;
  std::string TempPath;
  TColor EMFBackgroundColor = clNone;
  int MaxImageEMFSize = 8000;
  TVXLayerShape DefaultLayerShape = vxsEllipse;
  std::string DefaultLayerText;
  bool DefaultLayerEnableFormatting = false;
  uint32_t LayerFastDrawingEffects = 439;
  TVXMeasureUnit DefaultMeasureUnit = vxuPixels;
  int MeasureDecimalPlaces = 2;
  int GridMajorStep = 0;
  int GuidelineCount = 5;
  int CustomHintTimeout = 10000;
  uint32_t ClipboardCopyFormats = 3;
  bool AutoPromptForPassword = true;
  TVXDpiScaling AutoScale = vxdsEnabled;
  bool EnableTheming = true;
  bool UseWindowsOpenSaveDialogs = false;
  TVXBackgroundStyle PreviewImageBackgroundStyle = vxbsSolid;
  TColor PreviewImageBackgroundColor = clBtnFace;
  TVXHistogramScale DefaultPreviewHistogramScale = vxhsLinearClipped;
  int PopupMenuImageHue = 0;
  bool EmbedPDFFontsAsCID = false;
  std::string ProxyAddress;
  std::string ProxyUser;
  std::string ProxyPassword;

  // Not published.
  int64_t MemoryThreshold = -1;   // negative: derived from the physical memory
  // Largest total a reader allocates for one decoded image (pixels, alpha
  // channel and its own buffers); negative: derived from the physical memory.
  int64_t MaxDecodedImageBytes = -1;
  bool BlockFallbackAllowed = true;
  bool FileFallbackAllowed = true;
  int GrayWeightRed = 21;
  int GrayWeightGreen = 71;
  int GrayWeightBlue = 8;
  bool ColorManagedCMYK = true;
  bool UseGDIPlus = true;
  uint8_t AdobeRGBOption = 2;
};

#define VX_SETTING(Type, Name)                        \
  Type Name() const { return Target().values_.Name; } \
  void Set##Name(Type value) { Target().values_.Name = value; }

class TVXGlobalSettings {
 public:
  // The first instance of the process, and every instance created in design
  // mode, holds the values; all others forward to the singleton.
  explicit TVXGlobalSettings(bool designMode = false);
  TVXGlobalSettings(bool designMode, platform::SystemVersion system);
  ~TVXGlobalSettings();
  TVXGlobalSettings(const TVXGlobalSettings&) = delete;
  TVXGlobalSettings& operator=(const TVXGlobalSettings&) = delete;

  bool IsMaster() const { return master_; }

  // Plug-ins.
  TVXPlugIns RegisterPlugIns(const std::string& folder, TVXPlugIns plugIns);
  TVXPlugIns RegisterPlugIns(TVXPlugIns plugIns, bool useExeFolder);
  bool PlugInAvailable(TVXPlugIns plugIns, bool force);
  TVXPlugIns ActivePlugIns() const { return Target().activePlugIns_; }
  void SetActivePlugIns(TVXPlugIns value) { Target().activePlugIns_ = value; }
  TVXPlugIns AttemptedPlugIns() const { return Target().attemptedPlugIns_; }

  // Diagnostic log.
  bool DebugLogEnabled() const;
  void SetDebugLogEnabled(bool value);
  std::string DebugLog() const;
  void SetDebugLog(const std::string& value);
  void AddDebugLog(const std::string& line);

  // Imaging engines: the configured value per family and its resolution.
  TVXImagingEngine Engine(TVXEngineFamily family) const;
  void SetEngine(TVXEngineFamily family, TVXImagingEngine value);
  TVXImagingEngine ResolvedEngine(int family, bool resolveAgain, bool ownRule = false);
  TVXImagingEngine JPEGEngine() const { return Engine(vxefJPEG); }
  void SetJPEGEngine(TVXImagingEngine v) { SetEngine(vxefJPEG, v); }
  TVXImagingEngine PNGEngine() const { return Engine(vxefPNG); }
  void SetPNGEngine(TVXImagingEngine v) { SetEngine(vxefPNG, v); }
  TVXImagingEngine JPEG2000Engine() const { return Engine(vxefJPEG2000); }
  void SetJPEG2000Engine(TVXImagingEngine v) { SetEngine(vxefJPEG2000, v); }
  TVXImagingEngine CameraRawEngine() const { return Engine(vxefCameraRaw); }
  void SetCameraRawEngine(TVXImagingEngine v) { SetEngine(vxefCameraRaw, v); }
  TVXImagingEngine PDFEngine() const { return Engine(vxefPDF); }
  void SetPDFEngine(TVXImagingEngine v) { SetEngine(vxefPDF, v); }
  TVXImagingEngine WebPEngine() const { return Engine(vxefWebP); }
  void SetWebPEngine(TVXImagingEngine v) { SetEngine(vxefWebP, v); }

  bool IsNT5Family() const { return Target().nt5Family_; }
  const TVXVersion& VantorVersion() const { return version_; }

  VX_SETTING(TResampleFilter, DefaultResampleFilter)
  VX_SETTING(TResampleFilter, DefaultPreviewsZoomFilter)
  VX_SETTING(TVXRotateAntiAlias, DefaultRotateAntiAlias)
  VX_SETTING(int, DefaultDpiX)
  VX_SETTING(int, DefaultDpiY)
  VX_SETTING(bool, AutoAdjustDPI)
  VX_SETTING(bool, AutoSetBitDepth)
  VX_SETTING(bool, AutoOptimizeOnSave)
  VX_SETTING(bool, UseEXIFDateTime)
  VX_SETTING(int, ThumbnailSize)
  VX_SETTING(int, DefaultAlphaThreshold)
  VX_SETTING(bool, EnableCMS)
  VX_SETTING(bool, ApplyColorProfileOnRendering)
  VX_SETTING(std::string, WICFileTypes)
  VX_SETTING(TVXMsgLanguage, MsgLanguage)
  VX_SETTING(std::string, TempPath)
  VX_SETTING(TColor, EMFBackgroundColor)
  VX_SETTING(int, MaxImageEMFSize)
  VX_SETTING(TVXLayerShape, DefaultLayerShape)
  VX_SETTING(std::string, DefaultLayerText)
  VX_SETTING(bool, DefaultLayerEnableFormatting)
  VX_SETTING(uint32_t, LayerFastDrawingEffects)
  VX_SETTING(TVXMeasureUnit, DefaultMeasureUnit)
  VX_SETTING(int, MeasureDecimalPlaces)
  VX_SETTING(int, GridMajorStep)
  VX_SETTING(int, GuidelineCount)
  VX_SETTING(int, CustomHintTimeout)
  VX_SETTING(uint32_t, ClipboardCopyFormats)
  VX_SETTING(bool, AutoPromptForPassword)
  VX_SETTING(TVXDpiScaling, AutoScale)
  VX_SETTING(bool, EnableTheming)
  VX_SETTING(bool, UseWindowsOpenSaveDialogs)
  VX_SETTING(TVXBackgroundStyle, PreviewImageBackgroundStyle)
  VX_SETTING(TColor, PreviewImageBackgroundColor)
  VX_SETTING(TVXHistogramScale, DefaultPreviewHistogramScale)
  VX_SETTING(int, PopupMenuImageHue)
  VX_SETTING(bool, EmbedPDFFontsAsCID)
  VX_SETTING(std::string, ProxyAddress)
  VX_SETTING(std::string, ProxyUser)
  VX_SETTING(std::string, ProxyPassword)
  VX_SETTING(int64_t, MemoryThreshold)
  VX_SETTING(int64_t, MaxDecodedImageBytes)
  VX_SETTING(bool, BlockFallbackAllowed)
  VX_SETTING(bool, FileFallbackAllowed)
  VX_SETTING(int, GrayWeightRed)
  VX_SETTING(int, GrayWeightGreen)
  VX_SETTING(int, GrayWeightBlue)
  VX_SETTING(bool, ColorManagedCMYK)
  VX_SETTING(bool, UseGDIPlus)
  VX_SETTING(uint8_t, AdobeRGBOption)

 private:
  friend void VXStaticInitialize();
  TVXGlobalSettings& Target();
  const TVXGlobalSettings& Target() const;
  // The loader of one plug-in bit; raises only when asked to.
  void LoadPlugIn(TVXPlugIns bit, const std::string& folder, bool useExeFolder, bool raise,
                  bool viaFolder);

  bool master_ = false;
  TVXSettingsValues values_;
  TVXVersion version_;
  TVXPlugIns attemptedPlugIns_ = 0;
  TVXPlugIns activePlugIns_ = 0;
  bool debugLogEnabled_ = false;
  std::string debugLog_;
  TVXImagingEngine engines_[vxEngineFamilyCount] = {};
  TVXImagingEngine resolvedEngines_[vxEngineFamilyCount] = {};
  bool nt5Family_ = false;
};

#undef VX_SETTING

void VXStaticInitialize();

// The singleton; runs the one-time initialisation when nobody has yet. Never
// null: after the last finalisation it answers settings with the defaults.
TVXGlobalSettings* VXGlobalSettings();

// The component set's one-time initialisation and finalisation, counted under
// the marker "STATICINIT": only the first call initialises, only the call that
// brings the count back to zero unloads the plug-ins and frees the settings.
void VXStaticInitialize();
void VXStaticFinalize();

#endif
