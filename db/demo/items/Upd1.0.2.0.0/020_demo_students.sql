insert into demo_student (student_id, group_id, full_name) values (1, 1, 'Шевченко Олена');
insert into demo_student (student_id, group_id, full_name) values (2, 1, 'Коваль Іван');
insert into demo_student (student_id, group_id, full_name) values (3, 2, 'Бондар Марія');
commit;
