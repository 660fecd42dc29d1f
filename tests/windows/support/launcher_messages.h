// The texts of the launcher's error boxes that the cases expect, as the launcher's page gives
// them: "プロセスを起動できません - " is followed by the quoted path of the setup.
#pragma once

constexpr wchar_t StartFailedText[] = L"プロセスを起動できません - ";
constexpr wchar_t PathTooLongText[] = L"パス名が長すぎます";
