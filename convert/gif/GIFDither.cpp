/*
 * Turns a dithering method into a new engine that the caller owns, while the lookup passed in
 * stays the caller's and must outlive it.
 */
#include "GIFDither.h"

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMethod Method, int32_t Width, TColorLookup* Lookup) {
    switch (Method) {
    // The base class itself serves here: it matches each colour without spreading errors.
    case dthNearest: return std::make_unique<TDitherEngine>(Width, Lookup);
    case dthFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(Width, Lookup);
    case dthStucki: return std::make_unique<TStuckiDitherer>(Width, Lookup);
    case dthSierra: return std::make_unique<TSierraDitherer>(Width, Lookup);
    case dthJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(Width, Lookup);
    case dthStevensonArce: return std::make_unique<TSteveArcheDitherer>(Width, Lookup);
    case dthBurkes: return std::make_unique<TBurkesDitherer>(Width, Lookup);
    }
    return nullptr;
}
