#pragma once

#include <string>
#include <string_view>

// The Message-Id of an e-mailed order, an RFC 5322 msg-id that still reads as the title,
// the local date as month-day-year, the local time as hour.minute.second (numbers without
// leading zeros), a unique part and the sender, as in
//   <Brevato_V3_Registration_Form_3-7-1999_9.5.2_9f86d081884c7d65_orders@brevato.example>
// Blanks and other characters a msg-id may not hold become "_"; a sender without a usable
// domain gets "localhost". The unique part keeps two orders of the same second apart:
// mailbox providers drop a second message whose identifier they already hold.
std::string messageIdentifier(std::string_view title, int year, int month, int day, int hour, int minute, int second,
                              std::string_view sender, std::string_view uniquePart);

// 16 hexadecimal digits from the system's random source (not the C library's rand, whose
// sequence the order's cipher uses).
std::string randomIdentifierPart();
