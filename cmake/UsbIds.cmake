# The USB numbers (VENDOR:PRODUCT, hex) of the boards each driver looks for.
# The drivers' header, the udev rules and the AppStream metadata are all made
# from these lists, so that the package lets users open exactly the boards the
# drivers search for.
set(ZRL8_FTDI_USB_IDS 0403:6001 0403:6014)
set(ZRL8_HIDRELAY_USB_IDS 16c0:05df)

set(ZRL8_UDEV_ACCESS "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"")

# Sets OUT_C (C++ initialisers), OUT_USB (udev rules for the USB device) and
# OUT_HIDRAW (udev rules for its hidraw node) from a list of ids, and appends
# their AppStream modaliases to ZRL8_USB_MODALIASES.
function(zrl8_usb_id_texts ids out_c out_usb out_hidraw)
  set(c "")
  set(usb "")
  set(hidraw "")
  set(modaliases "${ZRL8_USB_MODALIASES}")
  foreach(id IN LISTS ids)
    string(REGEX MATCH "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f]):([0-9a-f][0-9a-f][0-9a-f][0-9a-f])$" matched "${id}")
    if(NOT matched)
      message(FATAL_ERROR "USB id '${id}' is not VENDOR:PRODUCT in four lower-case hex digits each")
    endif()
    set(vendor ${CMAKE_MATCH_1})
    set(product ${CMAKE_MATCH_2})
    string(APPEND c "{ 0x${vendor}, 0x${product} }, ")
    string(APPEND usb "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${vendor}\", ATTR{idProduct}==\"${product}\", ${ZRL8_UDEV_ACCESS}\n")
    string(APPEND hidraw "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${vendor}\", ATTRS{idProduct}==\"${product}\", ${ZRL8_UDEV_ACCESS}\n")
    string(TOUPPER "${vendor}" upper_vendor)
    string(TOUPPER "${product}" upper_product)
    string(APPEND modaliases "    <modalias>usb:v${upper_vendor}p${upper_product}d*</modalias>\n")
  endforeach()
  string(REGEX REPLACE ", $" "" c "${c}")
  string(STRIP "${usb}" usb)
  string(STRIP "${hidraw}" hidraw)
  set(${out_c} "${c}" PARENT_SCOPE)
  set(${out_usb} "${usb}" PARENT_SCOPE)
  set(${out_hidraw} "${hidraw}" PARENT_SCOPE)
  set(ZRL8_USB_MODALIASES "${modaliases}" PARENT_SCOPE)
endfunction()

set(ZRL8_USB_MODALIASES "")
zrl8_usb_id_texts("${ZRL8_FTDI_USB_IDS}" ZRL8_FTDI_USB_IDS_C ZRL8_FTDI_UDEV_RULES unused)
zrl8_usb_id_texts("${ZRL8_HIDRELAY_USB_IDS}" ZRL8_HIDRELAY_USB_IDS_C ZRL8_HIDRELAY_UDEV_RULES
  ZRL8_HIDRELAY_HIDRAW_UDEV_RULES)
string(STRIP "${ZRL8_USB_MODALIASES}" ZRL8_USB_MODALIASES)

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/zrl8_usb_ids.h
  CONTENT "#pragma once\n\n// Made from cmake/UsbIds.cmake, as are the udev rules and the AppStream metadata.\n#define ZRL8_FTDI_USB_IDS @ZRL8_FTDI_USB_IDS_C@\n#define ZRL8_HIDRELAY_USB_IDS @ZRL8_HIDRELAY_USB_IDS_C@\n" @ONLY)
