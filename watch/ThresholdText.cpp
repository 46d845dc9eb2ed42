/*
 * Words a threshold in the given unit by handing AmountText that unit's byte size and name.
 */
#include "ThresholdText.h"

#include "SpeedUnit.h"

std::string ThresholdText(std::uint64_t bytesPerSecond, TSpeedUnit unit,
                          const TFormatSettings& format) {
    return AmountText(bytesPerSecond, static_cast<std::uint64_t>(UnitBytes(unit)),
                      std::string(SpeedUnitName(unit)).c_str(), format);
}
