/* Calls the installed library from C: the header's record checks compile,
 * and a few exports answer as documented. Exit status 0 when they do. */
#include <stdio.h>
#include <string.h>

#include <taverlin.h>

int main(void) {
    const uint32_t handle = TAVERLIN_DEVICE_TYPE << 16; /* COM0, channel 0 */
    TAVERLIN_DeviceInfo info;
    TAVERLIN_ChannelStatus status;
    TAVERLIN_ChannelCountersEx counters;
    int failures = 0;

    memset(&info, 0xFF, sizeof info);
    if (VELA_GetDeviceInf(handle, &info) != 1 || strcmp(info.hardware_type, "TAVERLIN") != 0) {
        fprintf(stderr, "VELA_GetDeviceInf did not fill the device record\n");
        ++failures;
    }
    memset(&status, 0xFF, sizeof status);
    if (VELA_ReadChannelStatus(handle, &status) != 1 || status.reserved[11] != 0) {
        fprintf(stderr, "VELA_ReadChannelStatus did not zero the status record\n");
        ++failures;
    }
    memset(&counters, 0xFF, sizeof counters);
    counters.size = sizeof counters;
    if (VELA_ReadChannelCountersEx(handle, &counters) != 1 || counters.size != sizeof counters ||
        counters.bytes_read != 0 || counters.reserved2 != 0) {
        fprintf(stderr, "VELA_ReadChannelCountersEx did not fill the counters record\n");
        ++failures;
    }
    if (VELA_OpenDevice(TAVERLIN_DEVICE_TYPE + 1, 0, 0) != 0) {
        fprintf(stderr, "VELA_OpenDevice accepted a foreign device type\n");
        ++failures;
    }
    if (failures == 0) {
        printf("linked against %s, serial number %s\n", info.hardware_type, info.serial_number);
    }
    return failures == 0 ? 0 : 1;
}
