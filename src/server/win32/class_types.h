// What the factory takes from the type library inside the library file: the
// class's names and the type information behind IDispatch and
// IProvideClassInfo.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "server/type_info_error.h"

namespace dax::server {

class ClassTypes {
 public:
  // Loads the type library from the file (LoadTypeLib) and finds the class
  // and its default interface; throws TypeInfoError or std::runtime_error.
  explicit ClassTypes(const std::wstring& library_path);
  ~ClassTypes();
  ClassTypes(const ClassTypes&) = delete;
  ClassTypes& operator=(const ClassTypes&) = delete;

  ITypeLib* library() const { return library_; }
  // The vtable side of the dual default interface, which DispInvoke calls.
  ITypeInfo* interface_info() const { return interface_info_; }
  ITypeInfo* class_info() const { return class_info_; }

  const std::wstring& library_name() const { return library_name_; }
  const std::wstring& class_name() const { return class_name_; }
  const std::wstring& description() const { return description_; }
  std::wstring prog_id() const { return library_name_ + L"." + class_name_; }
  const TLIBATTR& library_attributes() const { return library_attributes_; }

 private:
  ITypeLib* library_ = nullptr;
  ITypeInfo* class_info_ = nullptr;
  ITypeInfo* interface_info_ = nullptr;
  std::wstring library_name_;
  std::wstring class_name_;
  std::wstring description_;
  TLIBATTR library_attributes_{};
};

}  // namespace dax::server
