"""One insole of a pair as seen over the air, on the bumble Bluetooth stack: advertising, the
insole GATT service, answers to every request, the sensor stream and the device side of a
firmware update."""
