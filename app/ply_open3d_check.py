"""Reads an exported points_<cs>.ply with Open3D and compares it with the downloader's own reading
of the same coordinate system's bin files (print-points output): same count, same coordinates,
colours within 1/255. With a cameras_<cs>.ply and a count, checks its vertex count too.

    ply_open3d_check.py POINTS_PLY PRINT_POINTS_TEXT [CAMERAS_PLY CAMERA_COUNT]
"""
import sys

import numpy as np
import open3d as o3d


def main():
    cloud = o3d.io.read_point_cloud(sys.argv[1])
    points = np.asarray(cloud.points)
    colours = np.asarray(cloud.colors)
    reference = np.loadtxt(sys.argv[2], ndmin=2)
    if len(points) != len(reference):
        sys.exit(f"{sys.argv[1]}: {len(points)} points, the bin files hold {len(reference)}")
    if not np.array_equal(points.astype(np.float32), reference[:, :3].astype(np.float32)):
        sys.exit(f"{sys.argv[1]}: coordinates differ")
    worst = np.abs(colours - reference[:, 3:]).max() if len(points) else 0.0
    if worst > 1 / 255 + 1e-9:
        sys.exit(f"{sys.argv[1]}: colours differ by up to {worst}")
    if len(sys.argv) == 5:
        cameras = o3d.io.read_point_cloud(sys.argv[3])
        if len(cameras.points) != int(sys.argv[4]):
            sys.exit(f"{sys.argv[3]}: {len(cameras.points)} cameras, expected {sys.argv[4]}")
    print(f"{sys.argv[1]}: {len(points)} points match")


main()
