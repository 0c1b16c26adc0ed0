/*
 * Holds one graphic and picks the class to create through a process-wide registry keyed by file
 * extension, clipboard format or exact type. Loading and copying follow one path: look the class
 * up, create a new graphic, fill it, then move it into the picture, so an exception on the way
 * leaves the old graphic in place. The registry's lock is held for the lookup or the change alone,
 * not while a graphic loads. The class pointers stay usable after the lock is released because
 * they point to static objects.
 */
#include "vcl/Picture.h"

#include <algorithm>
#include <mutex>

#include "vcl/Clipboard.h"
#include "vcl/Icon.h"
#include "vcl/Metafile.h"

namespace vcl {

namespace {

struct TFileFormat {
    std::string Extension;  // lower case, no dot
    std::string Description;
    TGraphicClass Class;
};
struct TClipFormat {
    uint16_t Format;
    TGraphicClass Class;
};

// Lock guards all three lists. Classes are compared by pointer, which works because GraphicClassOf
// returns the address of one static object per type.
struct TRegistry {
    std::mutex Lock;
    std::vector<TFileFormat> Files;
    std::vector<TClipFormat> Clips;
    // Every class ever registered: a picture copies a graphic only into a
    // new one of a class it can make.
    std::vector<TGraphicClass> Known;

    TRegistry() {
        Files = {{"bmp", "Bitmaps", GraphicClassOf<TBitmap>()},
                 {"ico", "Icons", GraphicClassOf<TIcon>()},
                 {"svg", "Metafiles", GraphicClassOf<TMetafile>()}};
        Clips = {{CF_BITMAP, GraphicClassOf<TBitmap>()}};
        Known = {GraphicClassOf<TBitmap>(), GraphicClassOf<TIcon>(), GraphicClassOf<TMetafile>()};
    }
    // Takes no lock itself: both registration methods call it with Lock held, and the mutex is not
    // recursive.
    void Know(TGraphicClass C) {
        if (std::find(Known.begin(), Known.end(), C) == Known.end()) Known.push_back(C);
    }
};
TRegistry& Registry() {
    static TRegistry r;
    return r;
}

// Brings an extension to the form the registry stores: ".BMP" and "bmp" both give "bmp". One
// leading dot goes, no more.
std::string Bare(const std::string& Extension) {
    std::string e = LowerCase(Extension);
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    return e;
}

// Compares the dynamic type exactly, so an object of a class derived from a registered one gives
// null unless that class is registered too.
TGraphicClass ClassOf(const TGraphic& Graphic) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    for (TGraphicClass c : r.Known)
        if (c->Type == std::type_index(typeid(Graphic))) return c;
    return nullptr;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(TGraphic* Value) {
    if (!Value) {
        FGraphic.reset();
        return;
    }
    // Setting the picture's own graphic again changes nothing and keeps pointers to it valid.
    if (Value == FGraphic.get()) return;
    TGraphicClass c = ClassOf(*Value);
    if (!c) throw EConvertError(Format(msg::AssignError, Value->ClassName(), ClassName()));
    // The copy is finished before the old graphic goes, so a throwing Assign leaves the picture as
    // it was.
    std::unique_ptr<TGraphic> copy = c->Create();
    copy->Assign(Value);
    FGraphic = std::move(copy);
}

TBitmap* TPicture::Bitmap() {
    // An empty picture gets a new bitmap too, since the cast of null is null. Replacing a graphic
    // destroys it, and pointers to it dangle from then on.
    if (!dynamic_cast<TBitmap*>(FGraphic.get())) FGraphic = std::make_unique<TBitmap>();
    return static_cast<TBitmap*>(FGraphic.get());
}

void TPicture::LoadFromFile(const std::string& FileName) {
    const std::string ext = Bare(ExtractFileExt(FileName));
    TGraphicClass c = FileFormatClass(ext);
    if (!c) throw EInvalidGraphic(Format(msg::UnknownExtension, ext.c_str()));
    std::unique_ptr<TGraphic> graphic = c->Create();
    graphic->LoadFromFile(FileName);
    FGraphic = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& FileName) {
    // An empty picture writes no file and raises nothing.
    if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette) {
    TGraphicClass c = ClipboardFormatClass(Format);
    if (!c) throw EInvalidGraphic(msg::UnknownClipboardFormat);
    std::unique_ptr<TGraphic> graphic = c->Create();
    graphic->LoadFromClipboardFormat(Format, Data, Palette);
    FGraphic = std::move(graphic);
}

void TPicture::SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) {
    // With no graphic held the three arguments keep the caller's values.
    if (FGraphic) FGraphic->SaveToClipboardFormat(Format, Data, Palette);
}

void TPicture::Assign(TPersistent* Source) {
    if (!Source) return SetGraphic(nullptr);
    if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        // An empty source picture passes null on and so empties this one.
        if (picture != this) SetGraphic(picture->Graphic());
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) return SetGraphic(graphic);
    TPersistent::Assign(Source);
}

void TPicture::AssignTo(TPersistent* Dest) {
    // Both types must match exactly; a Dest of a derived class goes to the base class's handling,
    // as does any Dest while the picture is empty.
    if (FGraphic && Dest && typeid(*Dest) == typeid(*FGraphic)) return Dest->Assign(FGraphic.get());
    TPersistent::AssignTo(Dest);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicClass GraphicClass) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const std::string ext = Bare(Extension);
    // Erasing before adding keeps one entry per extension, so the lookup's first match is the
    // latest registration.
    std::erase_if(r.Files, [&](const TFileFormat& f) { return f.Extension == ext; });
    r.Files.push_back({ext, Description, GraphicClass});
    r.Know(GraphicClass);
}

void TPicture::RegisterClipboardFormat(uint16_t Format, TGraphicClass GraphicClass) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    std::erase_if(r.Clips, [&](const TClipFormat& f) { return f.Format == Format; });
    r.Clips.push_back({Format, GraphicClass});
    r.Know(GraphicClass);
}

// Known is left alone: files and clipboard data no longer lead to the class, but SetGraphic can
// still copy a graphic of it.
void TPicture::UnregisterGraphicClass(TGraphicClass GraphicClass) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    std::erase_if(r.Files, [&](const TFileFormat& f) { return f.Class == GraphicClass; });
    std::erase_if(r.Clips, [&](const TClipFormat& f) { return f.Class == GraphicClass; });
}

bool TPicture::SupportsClipboardFormat(uint16_t Format) { return ClipboardFormatClass(Format) != nullptr; }

// Takes the lock itself, so it must not be called with the lock already held.
TGraphicClass TPicture::FileFormatClass(const std::string& Extension) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const std::string ext = Bare(Extension);
    for (const TFileFormat& f : r.Files)
        if (f.Extension == ext) return f.Class;
    return nullptr;
}

std::string TPicture::FileFormatDescription(const std::string& Extension) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const std::string ext = Bare(Extension);
    for (const TFileFormat& f : r.Files)
        if (f.Extension == ext) return f.Description;
    return {};
}

TGraphicClass TPicture::ClipboardFormatClass(uint16_t Format) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    for (const TClipFormat& f : r.Clips)
        if (f.Format == Format) return f.Class;
    return nullptr;
}

}  // namespace vcl
