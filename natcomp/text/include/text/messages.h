// Every console message of natcomp: the readable text, then the GBK bytes
// that are actually written. A test checks that each byte string is the GBK
// encoding of its text.
#pragma once

namespace kivro::msg {

struct Message {
  const char* text;  // UTF-8, for readers and for the encoding test
  const char* gbk;   // what natcomp prints (a printf format where noted)
  bool names_op = false;  // the format takes an op value and a file offset (else at most a name)
};

// product line, printed first on every run
inline constexpr Message kBanner{
    "Kivro本机编译器(GBA) 3.5版\n",
    "Kivro\xb1\xbe\xbb\xfa\xb1\xe0\xd2\xeb\xc6\xf7(GBA) 3.5\xb0\xe6\n"};

// second banner line
inline constexpr Message kBannerTool{
    "把Kivro字节码翻译成ARM汇编代码\n",
    "\xb0\xd1Kivro\xd7\xd6\xbd\xda\xc2\xeb\xb7\xad\xd2\xeb\xb3\xc9" "ARM\xbb\xe3\xb1\xe0\xb4\xfa\xc2\xeb\n"};

// no input argument
inline constexpr Message kNoInput{
    "错误：没有指定输入文件\n",
    "\xb4\xed\xce\xf3\xa3\xba\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe\n"};

// input (or, in the post-pass, the translated file) can't be opened; %s = its name
inline constexpr Message kCannotOpenInput{
    "错误：无法打开输入文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe %s\n"};

// magic or version byte wrong, or a file shorter than its header
inline constexpr Message kNotKivro{
    "错误：非Kivro程序\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb7\xc7Kivro\xb3\xcc\xd0\xf2\n"};

// flags, width or height wrong
inline constexpr Message kWrongTarget{
    "错误：该程序不适合在GBA上运行（要求：bigram，8位色，240x160屏幕分辨率）\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb8\xc3\xb3\xcc\xd0\xf2\xb2\xbb\xca\xca\xba\xcf\xd4\xdaGBA\xc9\xcf\xd4\xcb\xd0\xd0\xa3\xa8\xd2\xaa\xc7\xf3\xa3\xba" "bigram\xa3\xac" "8\xce\xbb\xc9\xab\xa3\xac" "240x160\xc6\xc1\xc4\xbb\xb7\xd6\xb1\xe6\xc2\xca\xa3\xa9\n"};

// memory runs out
inline constexpr Message kOutOfMemory{
    "错误：内存不足\n",
    "\xb4\xed\xce\xf3\xa3\xba\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\n"};

// output can't be created; %s = output name
inline constexpr Message kCannotOpenOutput{
    "错误：无法打开输出文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s\n"};

// op without a generator; op value, file offset
inline constexpr Message kUnsupportedOp{
    "错误：不支持的字节码0x%x发生在文件偏移0x%x处\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb2\xbb\xd6\xa7\xb3\xd6\xb5\xc4\xd7\xd6\xbd\xda\xc2\xeb" "0x%x\xb7\xa2\xc9\xfa\xd4\xda\xce\xc4\xbc\xfe\xc6\xab\xd2\xc6" "0x%x\xb4\xa6\n", true};

// op would name a register outside r1..r8; op value, file offset
inline constexpr Message kStackBounds{
    "错误：字节码0x%x超出求值栈范围（r1至r8）发生在文件偏移0x%x处\n",
    "\xb4\xed\xce\xf3\xa3\xba\xd7\xd6\xbd\xda\xc2\xeb" "0x%x\xb3\xac\xb3\xf6\xc7\xf3\xd6\xb5\xd5\xbb\xb7\xb6\xce\xa7\xa3\xa8r1\xd6\xc1r8\xa3\xa9\xb7\xa2\xc9\xfa\xd4\xda\xce\xc4\xbc\xfe\xc6\xab\xd2\xc6" "0x%x\xb4\xa6\n", true};

// read error after a successful open; %s = file name
inline constexpr Message kCannotRead{
    "错误：无法读取文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xce\xc4\xbc\xfe %s\n"};

// write error (disk full, ...); %s = output name
inline constexpr Message kCannotWrite{
    "错误：无法写入输出文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s\n"};

// closing line of a complete run
inline constexpr Message kSuccess{
    "转换成功\n",
    "\xd7\xaa\xbb\xbb\xb3\xc9\xb9\xa6\n"};

inline constexpr const Message* kAll[] = {
    &kBanner, &kBannerTool, &kNoInput, &kCannotOpenInput, &kNotKivro, &kWrongTarget, &kOutOfMemory, &kCannotOpenOutput, &kUnsupportedOp, &kStackBounds, &kCannotRead, &kCannotWrite, &kSuccess};

}  // namespace kivro::msg
