#!/usr/bin/env bash
# Checks what the two libraries export and import: the Windows DLL exports
# exactly the eighteen functions and the two counter exports (19, 20) under their ordinals and imports only
# system DLLs; the Linux library exports exactly those names.
# Usage: check-exports.sh TAVERLIN.dll libtaverlin.so
set -euo pipefail
dll=$1
so=$2
status=0

expected="1 VELA_OpenDevice
2 VELA_CloseDevice
3 VELA_GetDeviceInf
4 VELA_InitCAN
5 VELA_StartCAN
6 VELA_ResetCAN
7 VELA_ClearBuffer
8 VELA_ReadChannelErrInfo
9 VELA_ReadChannelStatus
10 VELA_Transmit
11 VELA_Receive
12 VELA_TransmitFD
13 VELA_ReceiveFD
14 GetIProperty
15 ReleaseIProperty
16 VELA_GetReceiveNum
17 VELA_GetReference
18 VELA_SetReference
19 VELA_ReadChannelCounters
20 VELA_ReadChannelCountersEx"

# The 64-bit objdump reads both PE formats; TAVERLIN_OBJDUMP picks another.
dump=$(${TAVERLIN_OBJDUMP:-i686-w64-mingw32-objdump} -p "$dll")
base=$(sed -n 's/.*Ordinal Base \([0-9][0-9]*\).*/\1/p' <<<"$dump" | head -n 1)
# Rows "[k] Name" of the name pointer table give ordinal base + k.
actual=$(awk -v base="${base:-1}" '
  /\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
  table && /^[ \t]*\[ *[0-9]+\]/ {gsub(/[][]/, " "); print $1 + base, $2; next}
  table && NF == 0 {table = 0}' <<<"$dump" | sort -n)
if [ "$actual" != "$expected" ]; then
  echo "FAIL: $dll exports differ from the twenty ordinals:"; diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
# GetIProperty (14) and ReleaseIProperty (15) are one function under two
# names. Rows: "[k] +base[ordinal] address Export RVA".
addresses=$(awk '/Export Address Table -- Ordinal Base/ {table = 1; next}
  table && /^[ \t]*\[ *[0-9]+\]/ {gsub(/[][]/, " "); print $3, $4; next}
  table && NF == 0 {table = 0}' <<<"$dump")
a14=$(awk '$1 == 14 {print $2}' <<<"$addresses"); a15=$(awk '$1 == 15 {print $2}' <<<"$addresses")
if [ -z "$a14" ] || [ "$a14" != "$a15" ]; then
  echo "FAIL: GetIProperty and ReleaseIProperty are not one function ($a14 / $a15)"; status=1
fi
imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | sort -u)
for import in $imports; do
  case "${import,,}" in
    kernel32.dll|msvcrt.dll|ntdll.dll|user32.dll|advapi32.dll|ws2_32.dll) ;;
    *) echo "FAIL: $dll imports a non-system DLL: $import"; status=1 ;;
  esac
done

so_exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TWDBRV]$/ {print $3}' | sort)
so_expected=$(awk '{print $2}' <<<"$expected" | sort)
if [ "$so_exports" != "$so_expected" ]; then
  echo "FAIL: $so exports differ from the twenty names:"; diff <(echo "$so_expected") <(echo "$so_exports") || true
  status=1
fi

if [ $status -eq 0 ]; then
  echo "exports: $dll has the twenty ordinals and imports only $(echo $imports); $so exports the twenty names"
fi
exit $status
