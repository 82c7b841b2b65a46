#pragma once

#include "processor/ParameterTable.h"

#include <cstdint>

// The port layout of the LV2 plug-in, shared by the plug-in, its UI and the Turtle writer.
namespace lv2Ports
{
// QUANDREL_LV2_URI comes from the build, which also gives it to the tests.
constexpr const char* pluginUri = QUANDREL_LV2_URI;
constexpr const char* uiUri = QUANDREL_LV2_URI "#ui";
constexpr const char* defaultPresetUri = QUANDREL_LV2_URI "#preset-default";
constexpr const char* binaryName = "Quandrel.so";

constexpr uint32_t inputLeft = 0;
constexpr uint32_t inputRight = 1;
constexpr uint32_t sidechainLeft = 2;
constexpr uint32_t sidechainRight = 3;
constexpr uint32_t outputLeft = 4;
constexpr uint32_t outputRight = 5;
// One control input per parameter, in the parameters' host order.
constexpr uint32_t firstParameter = 6;
constexpr uint32_t numParameters = (uint32_t)parameterTable.size();
constexpr uint32_t enabled = firstParameter + numParameters; // the host's bypass, inverted
constexpr uint32_t latency = enabled + 1;
constexpr uint32_t inputLoudness = latency + 1;
constexpr uint32_t outputLoudness = inputLoudness + 1;
constexpr uint32_t midReduction = outputLoudness + 1;
constexpr uint32_t sideReduction = midReduction + 1;
constexpr uint32_t numPorts = sideReduction + 1;

// Block size prepared for when the host names no maximum.
constexpr int fallbackMaxBlockLength = 4096;
} // namespace lv2Ports
