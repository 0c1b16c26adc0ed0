// The GIF unit's public face: the image and its settings, the colour
// reduction it offers, the unit's start-up. Everything else of the unit (the
// block model, the colour tables, the reduction engines, the encoders) is
// private to convert/gif.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Graphics.h"
#include "vcl/Threads.h"

class GIFException : public vcl::EInvalidGraphic {
public:
    explicit GIFException(const std::string& msg) : vcl::EInvalidGraphic(msg) {}
};

enum TReductionMethod : uint8_t {
    redNone = 0,
    redSystem20 = 1,
    redHalftone256 = 2,
    redGray4 = 3,
    redBlackWhite = 4,
    redGray256 = 5,
    redWebCube = 6,
    redOptimal = 7,
    redOptimalSystem = 8,
    redCustom = 9,
};

enum TDitherMethod : uint8_t {
    dthNearest = 0,
    dthFloydSteinberg = 1,
    dthStucki = 2,
    dthSierra = 3,
    dthJarvisJudiceNinke = 4,
    dthStevensonArce = 5,
    dthBurkes = 6,
};

enum TGIFEncoding : uint8_t { encLZW = 0, encRunLength = 1 };

// The steps of TGIFImage::Optimize, one bit each, combined into TOptimizeOptions.
enum TOptimizeOption : uint8_t {
    optCropFrames = 0x01,        // crop transparent borders; drop frames that become empty
    optMergeFrames = 0x02,       // pixels repeating the frame underneath become transparent
    optCleanup = 0x04,           // drop blocks and settings that change nothing shown
    optCompactColorMaps = 0x08,  // sort tables by use, drop unused entries
    optReduceColors = 0x10,      // reduces nothing; refused with redCustom unless optCleanup is set
};
using TOptimizeOptions = uint8_t;
inline constexpr TOptimizeOptions AllOptimizeOptions = 0x1F;

// Versions compare by their number; verUnknown is an image that has no frame to decide it.
enum TGIFVersion : uint8_t { verUnknown = 0, ver87a = 1, ver89a = 2 };

// Every notice of the unit is a warning of this level.
inline constexpr uint8_t GIFWarning = 1;

// Sender is the object that noticed the problem: an item, a list, a colour
// table or a stream. It is only handed on, never used as a pointer here.
using TGIFNoticeEvent = std::function<void(const void* Sender, uint8_t Severity, const std::string& Message)>;

// The class library's graphic progress notification, which the headless
// graphic base does not carry.
enum TProgressStage : uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };
using TProgressEvent = std::function<void(const void* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                          const vcl::TRect& R, const std::string& Msg)>;

// The clipboard format that holds a complete GIF stream; 0 before start-up.
extern uint16_t GIFClipboardFormat;
// The screen shows at most 256 colours.
extern bool PaletteDisplay;
// Switches that nothing in the system changes: render each frame as it is
// read; optimise an image before the class library stores it.
extern bool RenderFramesOnLoad;
extern bool OptimizeBeforeWrite;

// Once per process, before any other use of the unit; a second call does
// nothing. Registers TGIFImage with the picture container for "gif" and for
// the clipboard format "GIF Image", and asks the screen (vcl/Screen.h) once
// whether it is a palette display: a program binds its screen first.
void InitializeGIFUnit();
// Once per process, after the last use; a second call does nothing.
void FinalizeGIFUnit();

// Called before every 32nd row and once after the last, with the rows done so
// far and the rows in all; for the owner's progress notification.
using TReductionProgress = std::function<void(int32_t RowsDone, int32_t RowsTotal)>;

// The new bitmap belongs to the caller. redNone gives a 24-bit copy and leaves
// the source alone; every other method converts the source in place to 24 bits
// and gives an 8-bit bitmap of the source's size whose colour table holds 256
// entries, the palette's first and the rest black. A method above redCustom, a
// dither method above dthBurkes or a palette without entries gives an empty
// bitmap (width and height 0): callers must check its size. Bits (the
// 2^Bits colours of redOptimal) is kept within 1..8; CustomPalette is used by
// redCustom only and stays the caller's.
std::unique_ptr<vcl::TBitmap> ReduceBitmapColors(vcl::TBitmap& Bitmap, TReductionMethod Method, TDitherMethod Dither,
                                                 int32_t Bits, vcl::HPALETTE CustomPalette,
                                                 const TReductionProgress& Progress = nullptr);

// The image's frames and block model, kept behind the unit's private headers.
class TGIFSubImage;
class TGIFImageList;
class TGIFHeader;
class TGIFGlobalColorMap;
class TGIFPainter;

using TGIFNotifyEvent = std::function<void(const void* Sender)>;

// The bits of TGIFImage::RenderFlags.
enum : uint16_t {
    rfThreaded = 0x0001,
    rfTransparent = 0x0002,
    rfAnimate = 0x0004,
    rfLoop = 0x0008,
    rfLoopForever = 0x0010,
    rfCheckCanvas = 0x0020,
    rfUnbuffered = 0x0040,
    rfClearFirstFrame = 0x0080,
    rfTile = 0x0100,
    rfDither = 0x0200,
    rfDitherOnPalette = 0x0400,
};
// Frames of more pixels than this render into a bitmap first switched to 1 bit per pixel.
inline constexpr uint32_t LargeFramePixels = 500000;

class TGIFImage : public vcl::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    bool Drawing = false;
    bool PaletteLookupActive = false;
    TGIFImageList* const Frames;  // owned
    TGIFHeader* const Header;     // owned
    // Owned, never shared: each palette handle in the image has one owner
    // (this field, a frame's CachedPalette, or the bitmap it belongs to).
    mutable vcl::HPALETTE CachedPalette = nullptr;
    // The animation painters playing this image; kept and used on the main
    // thread only (a painter's own thread never touches the list).
    std::vector<TGIFPainter*> Painters;
    uint16_t RenderFlags = rfThreaded | rfTransparent | rfAnimate | rfLoop | rfDither | rfDitherOnPalette;
    TReductionMethod ReductionMethod = redWebCube;
    int32_t QuantizeBits = 8;
    TDitherMethod DitherMethod = dthNearest;
    TGIFEncoding Encoding = encLZW;
    TGIFNoticeEvent OnNotice;
    vcl::TBitmap* CachedBitmap = nullptr;  // owned
    TGIFPainter* BitmapPainter = nullptr;  // not owned
    uint8_t PainterPriority = 3;
    int32_t SpeedPercent = 100;
    vcl::TColor BackdropColor = vcl::clNone;
    TGIFNotifyEvent OnAnimationStart, OnBeforeFrame, OnAfterFrame, OnPassStart, OnAnimationEnd;

    // The class library's graphic state that the headless base does not carry.
    TProgressEvent OnProgress;
    TGIFNotifyEvent OnChange;
    bool PaletteModified = false;

    // Guards what painter threads and the main thread share: the cached
    // palettes and bitmaps of the image and its frames, the frames' masks and
    // the palette lookup's guard. A painter renders its next frame on its own
    // thread while the main thread draws, asks for the palette or releases
    // bitmaps. Every wait for a painter lets it go (vcl::TLetGo).
    mutable vcl::TRecursiveLock RenderLock;

    // Objects one load has built so far, against MaxItemsPerLoad, and the
    // pixels of its frames, against MaxPixelsPerLoad.
    int64_t ReadCharge = 0;
    int64_t ReadPixels = 0;

    void Reset();
    void InitEmpty() { Reset(); }
    bool Empty() const override;
    bool Equals(const vcl::TGraphic* Other) const { return Other == this; }
    int Width() const override;
    int Height() const override;
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // The image's palette. The handle stays with whoever holds it here (the
    // image, the screen bitmap, a frame or a frame's bitmap): the caller does
    // not delete it, and it lasts only until the image's colours, bitmaps or
    // frames change.
    vcl::HPALETTE GetPalette() const override;
    // Takes Palette over, as a bitmap does on SetPalette: the image deletes it
    // later. A handle the image already holds somewhere (as GetPalette hands
    // out) is copied instead, so that no handle gets two owners.
    void SetPalette(vcl::HPALETTE Palette) override;
    // Whether the handle or bitmap is held by the image or one of its frames
    // (palettes cached, the screen bitmap, the frames' bitmaps and masks).
    bool OwnsPalette(vcl::HPALETTE Palette) const;
    bool OwnsBitmap(const vcl::TBitmap* Bitmap) const;
    TGIFGlobalColorMap* GlobalColorMap() const;
    TGIFVersion VersionNeeded() const;
    int32_t ColorResolution() const;
    int32_t BitDepth() const;
    vcl::TColor BackgroundColor();
    // Appends a frame: S itself when it is a frame, else a new frame importing the graphic S.
    int Add(vcl::TPersistent* Source);
    // Copies another image, or replaces the frames by one importing Source. A
    // source that is a part of this image (one of its frames, its screen
    // bitmap, a frame's bitmap) gives what the same content from elsewhere
    // gives: the image resets first, so such a source is copied before.
    void Assign(vcl::TPersistent* Source) override;

    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    // The class library's store of the graphic, optimised first when OptimizeBeforeWrite is on.
    void WriteData(vcl::TStream& Stream) override;
    // GIFClipboardFormat: a block holding a whole GIF stream; CF_BITMAP: a
    // bitmap imported as one frame. No data fetches the clipboard's own (the
    // clipboard open); anything else raises "Unsupported clipboard format".
    void LoadFromClipboardFormat(uint16_t Format, vcl::HGLOBAL Data, vcl::HPALETTE Palette) override;
    // Places the GIF stream on the open clipboard itself and gives back the
    // image's bitmap in the bitmap format for the caller to place; an empty
    // image gives nothing. "Failed to store GIF on clipboard" when the
    // clipboard refuses the stream.
    void SaveToClipboardFormat(uint16_t& Format, vcl::HGLOBAL& Data, vcl::HPALETTE& Palette) override;

    // Rewrites the image in place so that it is written smaller and shows the
    // same frames; stops the painters first. Options picks the steps.
    void Optimize(TOptimizeOptions Options, TReductionMethod ReductionMethod);

    virtual void Notice(const void* Sender, uint8_t Severity, const std::string& Message);
    void Progress(const void* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const vcl::TRect& R,
                  const std::string& Msg);
    void Changed(const void* Sender);

    // Rendering: the bitmap of the logical screen, made on first use and
    // owned by the image (null for an image without frames). It lasts until
    // the image changes; a caller that wants to keep it assigns a copy.
    vcl::TBitmap* GetBitmap();
    // The cached bitmap, or a new empty one of the screen's size with the image palette.
    vcl::TBitmap* ScreenBitmap();
    void ReleaseBitmap();
    // Whether frames render dithered to the web cube.
    bool ShouldDither() const;

    // The graphic's draw: frame 0 of a still image, or an animation painter
    // for an animated one (into the screen bitmap unless rfUnbuffered).
    void Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect) override;
    // A new painter for Canvas and Rect, listed in Painters. A threaded one
    // comes back not yet started (ResumePainter); an inline one has played
    // its whole run when this returns, and the result is null.
    TGIFPainter* StartPainter(TGIFPainter** Reference, vcl::TCanvas* Canvas, const vcl::TRect& Rect, uint16_t Flags);
    // Stops every painter of the image and waits for their threads to end,
    // serving their main-thread calls meanwhile; then releases the screen bitmap.
    void StopPainters();
    // The same for BitmapPainter alone.
    void WaitForPainter();

    const char* ClassName() const override { return "TGIFImage"; }

protected:
    // A bitmap takes a copy of the screen bitmap; anything else is the class library's error.
    void AssignTo(vcl::TPersistent* Dest) override;

private:
    void AssignImage(TGIFImage& Source);
    void DrawTiledOrStretched(vcl::TCanvas& Canvas, const vcl::TRect& Rect, vcl::TBitmap* Bitmap);
    // Expires with the image: a draw whose own painter's handler freed the
    // image learns it here and touches the image no more.
    std::shared_ptr<const int> FLife = std::make_shared<const int>(0);
};
