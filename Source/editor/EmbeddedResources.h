#pragma once

// The fonts and pictures compiled into the plug-in. Each resource is a byte array with its
// length in bytes; nothing is read from disk at run time. The fonts are used through
// juce::Typeface::createSystemTypefaceFor (data, size), the background and the meter texture
// through juce::ImageFileFormat::loadFrom (data, size), the knob strips through
// juce::ImageCache::getFromMemory (data, size).
//
// Each pointer is a reference to the build's binary-data pointer rather than a copy of it, so
// that it is bound during static initialisation and is valid even in other files' static
// initialisers (a copy would be null until this file's dynamic initialisation had run).

// Inter Bold (OpenType/CFF), SIL Open Font License 1.1.
extern const char* const& interBoldFont;
extern const int interBoldFontSize;

// Noto Sans Mono Bold (TrueType), SIL Open Font License 1.1.
extern const char* const& notoSansMonoBoldFont;
extern const int notoSansMonoBoldFontSize;

// Noto Sans Bold (TrueType), SIL Open Font License 1.1.
extern const char* const& notoSansBoldFont;
extern const int notoSansBoldFontSize;

// The editor's background: baseline JPEG, 1240 x 350, with every caption of the panel.
extern const char* const& backgroundJpg;
extern const int backgroundJpgSize;

// Pastel grain laid over the meter: PNG, 341 x 341, RGBA.
extern const char* const& meterTexturePng;
extern const int meterTexturePngSize;

// Dark knob with a thin bright ring: PNG strip of 129 frames of 65 x 65, stacked top to bottom,
// frame 0 at the minimum, 64 pointing up, 128 at the maximum.
extern const char* const& smallKnobPng;
extern const int smallKnobPngSize;

// Brushed-metal knob with a ribbed skirt: PNG strip of 129 frames of 97 x 97, same layout.
extern const char* const& largeKnobPng;
extern const int largeKnobPngSize;
