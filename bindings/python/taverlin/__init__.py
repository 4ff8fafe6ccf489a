"""Python access to the TAVERLIN library: UART-to-CAN converters as CAN channels."""

from .device import Device, Frame, LineLostError, TaverlinError

__all__ = ["Device", "Frame", "LineLostError", "TaverlinError"]
