// Every console text of kvdis: the readable text, then its GBK bytes. The
// messages go to standard error: its GBK bytes to pipes, files and most
// consoles, the text to a UTF-8 terminal (messages/message.h). Each is a
// printf format ending in a line break; those that name a file take its name
// as their one argument. A test checks that each byte string is the GBK
// encoding of its text. man/kvdis.1 lists them all with what to do.
#pragma once

#include "messages/message.h"

namespace kivro::kvdis::msg {

using Message = messages::Message;

// --help: what kvdis reads and writes, and the exit statuses
inline constexpr Message kUsage{
    "用法：kvdis 程序文件 [-o 输出文件]\n"
    "把Kivro字节码程序文件写回kvasm读取的源代码形式（.kvs），写到标准输出或输出文件。\n"
    "kvasm把写出的源代码汇编成与程序文件完全相同的字节。\n"
    "每个跳转和调用目标的标号按其文件偏移命名（如C1a4），与natcomp的信息一致。\n"
    "退出状态：成功为0；出错为1（错误信息写到标准错误）。\n",
    "\xd3\xc3\xb7\xa8\xa3\xbakvdis \xb3\xcc\xd0\xf2\xce\xc4\xbc\xfe [-o \xca\xe4\xb3\xf6\xce\xc4\xbc\xfe]\n"
    "\xb0\xd1Kivro\xd7\xd6\xbd\xda\xc2\xeb\xb3\xcc\xd0\xf2\xce\xc4\xbc\xfe\xd0\xb4\xbb\xd8kvasm\xb6\xc1\xc8\xa1\xb5\xc4\xd4\xb4\xb4\xfa\xc2\xeb\xd0\xce\xca\xbd\xa3\xa8.kvs\xa3\xa9\xa3\xac\xd0\xb4\xb5\xbd\xb1\xea\xd7\xbc\xca\xe4\xb3\xf6\xbb\xf2\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe\xa1\xa3\n"
    "kvasm\xb0\xd1\xd0\xb4\xb3\xf6\xb5\xc4\xd4\xb4\xb4\xfa\xc2\xeb\xbb\xe3\xb1\xe0\xb3\xc9\xd3\xeb\xb3\xcc\xd0\xf2\xce\xc4\xbc\xfe\xcd\xea\xc8\xab\xcf\xe0\xcd\xac\xb5\xc4\xd7\xd6\xbd\xda\xa1\xa3\n"
    "\xc3\xbf\xb8\xf6\xcc\xf8\xd7\xaa\xba\xcd\xb5\xf7\xd3\xc3\xc4\xbf\xb1\xea\xb5\xc4\xb1\xea\xba\xc5\xb0\xb4\xc6\xe4\xce\xc4\xbc\xfe\xc6\xab\xd2\xc6\xc3\xfc\xc3\xfb\xa3\xa8\xc8\xe7" "C1a4\xa3\xa9\xa3\xac\xd3\xebnatcomp\xb5\xc4\xd0\xc5\xcf\xa2\xd2\xbb\xd6\xc2\xa1\xa3\n"
    "\xcd\xcb\xb3\xf6\xd7\xb4\xcc\xac\xa3\xba\xb3\xc9\xb9\xa6\xce\xaa" "0\xa3\xbb\xb3\xf6\xb4\xed\xce\xaa" "1\xa3\xa8\xb4\xed\xce\xf3\xd0\xc5\xcf\xa2\xd0\xb4\xb5\xbd\xb1\xea\xd7\xbc\xb4\xed\xce\xf3\xa3\xa9\xa1\xa3\n"};

// --version as the only argument; %s = the toolchain version
inline constexpr Message kVersion{
    "kvdis %s\n",
    "kvdis %s\n"};

// the command line names no program, two programs, an unknown option or -o without a file
inline constexpr Message kBadArguments{
    "错误：参数不正确（用法见 kvdis --help）\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb2\xce\xca\xfd\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xa8\xd3\xc3\xb7\xa8\xbc\xfb kvdis --help\xa3\xa9\n"};

// the program file is missing, can't be opened or is not a regular file; %s = its name
inline constexpr Message kCannotOpenInput{
    "错误：无法打开输入文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe %s\n"};

// the program file opened but could not be read to its end; %s = its name
inline constexpr Message kCannotRead{
    "错误：无法读取文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xce\xc4\xbc\xfe %s\n"};

// shorter than its header, or magic or version byte wrong; %s = the file's name
inline constexpr Message kNotKivro{
    "错误：非Kivro程序 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb7\xc7Kivro\xb3\xcc\xd0\xf2 %s\n"};

// target flags, screen width or height wrong; %s = the file's name
inline constexpr Message kWrongTarget{
    "错误：该程序不适合在GBA上运行（要求：bigram，8位色，240x160屏幕分辨率） %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb8\xc3\xb3\xcc\xd0\xf2\xb2\xbb\xca\xca\xba\xcf\xd4\xdaGBA\xc9\xcf\xd4\xcb\xd0\xd0\xa3\xa8\xd2\xaa\xc7\xf3\xa3\xba" "bigram\xa3\xac" "8\xce\xbb\xc9\xab\xa3\xac" "240x160\xc6\xc1\xc4\xbb\xb7\xd6\xb1\xe6\xc2\xca\xa3\xa9 %s\n"};

// memory ran out
inline constexpr Message kOutOfMemory{
    "错误：内存不足\n",
    "\xb4\xed\xce\xf3\xa3\xba\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\n"};

// the output can't be created or can't take the place of an earlier file; %s = its name
inline constexpr Message kCannotOpenOutput{
    "错误：无法打开输出文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s\n"};

// writing the output failed (disk full, ...); %s = its name
inline constexpr Message kCannotWrite{
    "错误：无法写入输出文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s\n"};

// writing the disassembly to standard output failed (a closed pipe, a full disk)
inline constexpr Message kCannotWriteStandardOutput{
    "错误：无法写入标准输出\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xb1\xea\xd7\xbc\xca\xe4\xb3\xf6\n"};

inline constexpr const Message* kAll[] = {&kUsage, &kVersion, &kBadArguments, &kCannotOpenInput, &kCannotRead, &kNotKivro, &kWrongTarget, &kOutOfMemory, &kCannotOpenOutput, &kCannotWrite, &kCannotWriteStandardOutput};

}  // namespace kivro::kvdis::msg
