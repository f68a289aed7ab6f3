// Every console message of gbalink: the readable text, then its GBK bytes.
// Pipes, files and most consoles get the GBK bytes, a UTF-8 terminal the
// text (messages/message.h). Each begins with a line break; the error
// messages have none at their end, the help and version texts (the whole
// output of their run) end with one. A test checks that each byte string is
// the GBK encoding of its text.
#pragma once

#include "messages/message.h"

namespace kivro::gbalink::msg {

using Message = messages::Message;

// the output can't be created or put in place; %s = output name
inline constexpr Message kCannotOpenOutput{
    "\n错误：无法打开输出文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s"};

// an input is missing or not a regular file; %s = its name
inline constexpr Message kCannotOpenInput{
    "\n错误：无法打开输入文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe %s"};

// memory runs out
inline constexpr Message kOutOfMemory{
    "\n错误：内存不足",
    "\n\xb4\xed\xce\xf3\xa3\xba\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3"};

// an input opened but could not be read to its length; %s = its name
inline constexpr Message kCannotRead{
    "\n错误：无法读取文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xce\xc4\xbc\xfe %s"};

// writing the output failed (disk full, ...); %s = output name
inline constexpr Message kCannotWrite{
    "\n错误：无法写入输出文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s"};

// the cartridge image would be larger than the 32 MiB the GBA maps
inline constexpr Message kCartridgeTooLarge{
    "\n错误：卡带映像超过32 MiB（33554432字节）",
    "\n\xb4\xed\xce\xf3\xa3\xba\xbf\xa8\xb4\xf8\xd3\xb3\xcf\xf1\xb3\xac\xb9\xfd" "32 MiB\xa3\xa8" "33554432\xd7\xd6\xbd\xda\xa3\xa9"};

// --help as the only argument: what gbalink reads and writes, the exit statuses
inline constexpr Message kUsage{
    "\n"
    "用法：gbalink\n"
    "在当前目录下把运行时映像 Kivro.bin（用零字节补齐到4096字节的边界）和磁盘映像 vdl.pak 连接成卡带映像 Kivro.gba。\n"
    "成功时不输出任何内容；已有的 Kivro.gba 只在成功时被替换。\n"
    "退出状态：成功为0；出错为1（并输出一条错误信息）。\n",
    "\n"
    "\xd3\xc3\xb7\xa8\xa3\xbagbalink\n"
    "\xd4\xda\xb5\xb1\xc7\xb0\xc4\xbf\xc2\xbc\xcf\xc2\xb0\xd1\xd4\xcb\xd0\xd0\xca\xb1\xd3\xb3\xcf\xf1 Kivro.bin\xa3\xa8\xd3\xc3\xc1\xe3\xd7\xd6\xbd\xda\xb2\xb9\xc6\xeb\xb5\xbd" "4096\xd7\xd6\xbd\xda\xb5\xc4\xb1\xdf\xbd\xe7\xa3\xa9\xba\xcd\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1 vdl.pak \xc1\xac\xbd\xd3\xb3\xc9\xbf\xa8\xb4\xf8\xd3\xb3\xcf\xf1 Kivro.gba\xa1\xa3\n"
    "\xb3\xc9\xb9\xa6\xca\xb1\xb2\xbb\xca\xe4\xb3\xf6\xc8\xce\xba\xce\xc4\xda\xc8\xdd\xa3\xbb\xd2\xd1\xd3\xd0\xb5\xc4 Kivro.gba \xd6\xbb\xd4\xda\xb3\xc9\xb9\xa6\xca\xb1\xb1\xbb\xcc\xe6\xbb\xbb\xa1\xa3\n"
    "\xcd\xcb\xb3\xf6\xd7\xb4\xcc\xac\xa3\xba\xb3\xc9\xb9\xa6\xce\xaa" "0\xa3\xbb\xb3\xf6\xb4\xed\xce\xaa" "1\xa3\xa8\xb2\xa2\xca\xe4\xb3\xf6\xd2\xbb\xcc\xf5\xb4\xed\xce\xf3\xd0\xc5\xcf\xa2\xa3\xa9\xa1\xa3\n"};

// --version as the only argument; %s = the toolchain version
inline constexpr Message kVersion{
    "\ngbalink %s\n",
    "\ngbalink %s\n"};

// the error messages
inline constexpr const Message* kAll[] = {&kCannotOpenOutput, &kCannotOpenInput, &kOutOfMemory,
                                          &kCannotRead,       &kCannotWrite,     &kCartridgeTooLarge};

// the texts of --help and --version
inline constexpr const Message* kInformation[] = {&kUsage, &kVersion};

}  // namespace kivro::gbalink::msg
