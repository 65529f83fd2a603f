// CRC-16/MODBUS: polynomial 0xA001 reflected, initial 0xFFFF, no final XOR. The UDP frame
// stores the value high byte first, the serial settings frame low byte first.
#pragma once
#include <cstdint>

std::uint16_t Crc16(const std::uint8_t* data, int length);
