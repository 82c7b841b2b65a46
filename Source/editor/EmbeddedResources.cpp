/*
 * Binds each embedded font and picture, with its byte length, to the names the editor uses, all
 * taken from the generated binary-data namespace.
 */
#include "editor/EmbeddedResources.h"

#include "QuandrelBinaryData.h"

// Each pointer is declared as a reference, so it names the binary-data pointer itself rather than
// holding its own copy.
const char* const& interBoldFont = QuandrelBinaryData::InterBold_otf;
// Each length is paired with the pointer above it and is passed as the byte count wherever that
// data is decoded.
const int interBoldFontSize = QuandrelBinaryData::InterBold_otfSize;

const char* const& notoSansMonoBoldFont = QuandrelBinaryData::NotoSansMonoBold_ttf;
const int notoSansMonoBoldFontSize = QuandrelBinaryData::NotoSansMonoBold_ttfSize;

const char* const& notoSansBoldFont = QuandrelBinaryData::NotoSansBold_ttf;
const int notoSansBoldFontSize = QuandrelBinaryData::NotoSansBold_ttfSize;

const char* const& backgroundJpg = QuandrelBinaryData::background_jpg;
const int backgroundJpgSize = QuandrelBinaryData::background_jpgSize;

const char* const& meterTexturePng = QuandrelBinaryData::meterTexture_png;
const int meterTexturePngSize = QuandrelBinaryData::meterTexture_pngSize;

const char* const& smallKnobPng = QuandrelBinaryData::smallKnob_png;
const int smallKnobPngSize = QuandrelBinaryData::smallKnob_pngSize;

const char* const& largeKnobPng = QuandrelBinaryData::largeKnob_png;
const int largeKnobPngSize = QuandrelBinaryData::largeKnob_pngSize;
